/*
 * Simulates WebSocket tasks in memory, so a test plays the server and the network. Each task
 * matches messages with receives through two queues, records what is sent, and ends once, through
 * cancel or fail, which both go through endLocked. State changes happen under the task's lock,
 * while completions are posted to the executor after it is released. The session makes the tasks,
 * remembers them by order of creation and prepares those for unreachable hosts to fail on resume.
 */
#include "platform/network/testing/FakeWebSocketClientSession.h"

namespace orvant::testing {

FakeWebSocketTask::FakeWebSocketTask(runtime::Executor executor, WebSocketEndpoint endpoint)
    : executor_(executor)
    , endpoint_(std::move(endpoint)) {}

WebSocketTask::State FakeWebSocketTask::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

void FakeWebSocketTask::resume() {
    std::optional<WebSocketTaskError> failure;
    {
        std::lock_guard guard(lock_);
        if (state_ != State::suspended)
            return;
        state_ = State::running;
        failure = failureWhenResumed_;
    }
    // As the real task, which fails only once its attempt to open has run.
    if (failure)
        post([self = shared_from_this(), error = *failure] { self->fail(error); });
}

// Call before resume, which reads the failure once. Holding sends keeps those issued earlier from
// reporting success.
void FakeWebSocketTask::failWhenResumed(WebSocketTaskError error) {
    std::lock_guard guard(lock_);
    holdSends_ = true;
    failureWhenResumed_ = std::move(error);
}

void FakeWebSocketTask::post(std::function<void()> work) {
    // Never runs the work inline. Whether completions keep their order and do not overlap depends
    // on the executor, such as a strand or a single thread.
    boost::asio::post(executor_, std::move(work));
}

void FakeWebSocketTask::send(WebSocketTaskMessage message, SendCompletion completion) {
    std::unique_lock guard(lock_);
    // A send after the end gets the error that ended the task, and its message is not recorded in
    // sent_.
    if (state_ == State::canceling || state_ == State::completed) {
        WebSocketTaskError error = failure_.value_or(WebSocketTaskError(WebSocketTaskError::Case::cancelled));
        guard.unlock();
        post([completion = std::move(completion), error] { completion(error); });
        return;
    }
    // Recorded even before resume, and even if the send is held and fails later.
    sent_.push_back(std::move(message));
    if (holdSends_) {
        inFlight_.push_back(std::move(completion));
        return;
    }
    guard.unlock();
    post([completion = std::move(completion)] { completion(std::nullopt); });
}

void FakeWebSocketTask::receive(ReceiveCompletion completion) {
    std::unique_lock guard(lock_);
    // Queued messages go first, even after the task has ended. After deliver(a), deliver(b) and
    // fail(e), three receives get a, b and then e.
    if (!undelivered_.empty()) {
        WebSocketTaskMessage message = std::move(undelivered_.front());
        undelivered_.pop_front();
        guard.unlock();
        post([completion = std::move(completion), message = std::move(message)]() mutable {
            completion(std::move(message));
        });
        return;
    }
    if (failure_) {
        WebSocketTaskError error = *failure_;
        guard.unlock();
        post([completion = std::move(completion), error] { completion(error); });
        return;
    }
    receives_.push_back(std::move(completion));
}

void FakeWebSocketTask::cancel(std::optional<std::uint16_t> closeCode) {
    std::vector<std::function<void()>> completions;
    {
        std::lock_guard guard(lock_);
        if (state_ == State::canceling || state_ == State::completed)
            return;
        // Set only when this call ends the task. It also tells a cancel without a close code from
        // no cancel at all, as closeCode_ is empty in both cases.
        cancelled_ = true;
        closeCode_ = closeCode;
        endLocked(WebSocketTaskError(WebSocketTaskError::Case::cancelled), completions);
    }
    for (auto& completion : completions)
        post(std::move(completion));
}

void FakeWebSocketTask::fail(WebSocketTaskError error) {
    std::vector<std::function<void()>> completions;
    {
        std::lock_guard guard(lock_);
        if (state_ == State::completed)
            return;
        endLocked(error, completions);
    }
    for (auto& completion : completions)
        post(std::move(completion));
}

// The caller holds lock_ and posts the collected completions after releasing it. The state goes
// straight to completed, and the error is kept for later sends and receives. Waiting receives come
// before held sends, each in the order issued; clearing both queues ensures that no completion is
// used twice.
void FakeWebSocketTask::endLocked(const WebSocketTaskError& error, std::vector<std::function<void()>>& completions) {
    state_ = State::completed;
    failure_ = error;
    for (auto& receive : receives_)
        completions.push_back([receive = std::move(receive), error] { receive(error); });
    receives_.clear();
    for (auto& send : inFlight_)
        completions.push_back([send = std::move(send), error] { send(error); });
    inFlight_.clear();
}

void FakeWebSocketTask::deliver(WebSocketTaskMessage message) {
    std::unique_lock guard(lock_);
    // Messages and receives never wait at the same time: each side takes from the other's queue
    // before joining its own. A message delivered after the end is queued too, and the next
    // receive gets it.
    if (receives_.empty()) {
        undelivered_.push_back(std::move(message));
        return;
    }
    ReceiveCompletion completion = std::move(receives_.front());
    receives_.pop_front();
    guard.unlock();
    post([completion = std::move(completion), message = std::move(message)]() mutable {
        completion(std::move(message));
    });
}

void FakeWebSocketTask::holdSends(bool held) {
    std::lock_guard guard(lock_);
    // Affects later sends only. Sends already in flight wait for completeSend or the end of the
    // task even after false is set, so a newer send can complete before them.
    holdSends_ = held;
}

void FakeWebSocketTask::completeSend(std::optional<WebSocketTaskError> error) {
    std::unique_lock guard(lock_);
    // Does nothing when no send is in flight. An error given here fails that one send and leaves
    // the task running.
    if (inFlight_.empty())
        return;
    SendCompletion completion = std::move(inFlight_.front());
    inFlight_.pop_front();
    guard.unlock();
    post([completion = std::move(completion), error] { completion(error); });
}

std::size_t FakeWebSocketTask::sendsInFlight() const {
    std::lock_guard guard(lock_);
    return inFlight_.size();
}

std::vector<WebSocketTaskMessage> FakeWebSocketTask::sent() const {
    std::lock_guard guard(lock_);
    return sent_;
}

std::vector<std::string> FakeWebSocketTask::sentTexts() const {
    std::vector<std::string> texts;
    // sent() takes the lock and returns a copy, so this method must not hold the lock itself: the
    // mutex is not recursive.
    for (const auto& message : sent())
        if (const auto* text = std::get_if<std::string>(&message))
            texts.push_back(*text);
    return texts;
}

bool FakeWebSocketTask::wasCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

std::optional<std::uint16_t> FakeWebSocketTask::closeCode() const {
    std::lock_guard guard(lock_);
    return closeCode_;
}

bool FakeWebSocketTask::hasPendingReceive() const {
    std::lock_guard guard(lock_);
    return !receives_.empty();
}

std::shared_ptr<WebSocketTask> FakeWebSocketClientSession::makeTask(const WebSocketEndpoint& endpoint) {
    auto task = std::make_shared<FakeWebSocketTask>(executor_, endpoint);
    std::lock_guard guard(lock_);
    // Decided when the task is made, by exact host text. Here the session's lock is held while the
    // task's is taken; code that takes both must keep that order.
    if (unreachableHosts_.contains(endpoint.host))
        task->failWhenResumed(WebSocketTaskError::connectionFailed("Network is unreachable"));
    tasks_.push_back(task);
    return task;
}

std::vector<std::shared_ptr<FakeWebSocketTask>> FakeWebSocketClientSession::tasks() const {
    std::lock_guard guard(lock_);
    return tasks_;
}

std::vector<std::shared_ptr<FakeWebSocketTask>> FakeWebSocketClientSession::tasksFor(const std::string& host) const {
    std::vector<std::shared_ptr<FakeWebSocketTask>> found;
    for (const auto& task : tasks())
        if (task->host() == host)
            found.push_back(task);
    return found;
}

std::shared_ptr<FakeWebSocketTask> FakeWebSocketClientSession::latestFor(const std::string& host) const {
    auto found = tasksFor(host);
    // The list is oldest first, so the last is the newest; null when the host has no task.
    return found.empty() ? nullptr : found.back();
}

void FakeWebSocketClientSession::makeUnreachable(const std::string& host) {
    std::lock_guard guard(lock_);
    // Tasks already made for the host keep their behaviour.
    unreachableHosts_.insert(host);
}

} // namespace orvant::testing
