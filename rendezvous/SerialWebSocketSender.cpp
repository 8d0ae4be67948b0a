/*
 * Runs a send loop that keeps one message at the transport and lets the others wait. The two
 * public send calls wrap their message in an item, and enqueue either makes it the active
 * operation or appends it to the waiting ones. Decisions are taken under the lock and noted in an
 * AfterUnlock, which run carries out once the lock is free. The transport's completion leads to
 * complete, which matches the operation id and starts the next item, so the loop feeds itself
 * until nothing waits. A watchdog task looks at the ages in between, and once the retired flag is
 * set later completions and checks change nothing.
 */
#include "rendezvous/SerialWebSocketSender.h"

#include "platform/log/Logger.h"
#include "security/CryptoPrimitives.h"
#include "security/RandomUUID.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.rendezvous", "SerialWebSocketSender");

// The socket of a relay client's queue, held weakly: the client owns it.
class WebSocketTaskSendTransport final : public RelaySendTransport {
public:
    explicit WebSocketTaskSendTransport(const std::shared_ptr<WebSocketTask>& task)
        : task_(task) {}

    // A socket that no longer exists counts as not running, so callers need no separate check for
    // its lifetime.
    bool isRunning() const override {
        auto task = task_.lock();
        return task && task->state() == WebSocketTask::State::running;
    }

    // When the socket is gone, the completion runs right here on the caller's thread, before send
    // returns. The completion takes the queue's lock, so a caller holding that lock would
    // deadlock.
    void send(WebSocketTaskMessage message, WebSocketTask::SendCompletion completion) override {
        if (auto task = task_.lock())
            task->send(std::move(message), std::move(completion));
        else
            completion(WebSocketTaskError(WebSocketTaskError::Case::notRunning));
    }

    void cancel() override {
        auto task = task_.lock();
        if (!task)
            return;
        // A socket in any other state is left as it is, so calling this again after the socket has
        // closed has no effect.
        auto state = task->state();
        if (state == WebSocketTask::State::running || state == WebSocketTask::State::suspended)
            task->cancel();
    }

private:
    std::weak_ptr<WebSocketTask> task_;
};

std::string lowercased(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

double secondsBetween(runtime::Clock::TimePoint earlier, runtime::Clock::TimePoint later) {
    // Clamped at zero, so a snapshot never reports a negative age.
    return std::max(0.0, std::chrono::duration<double>(later - earlier).count());
}

// The presentation time of a plain access unit; a sealed payload does not show it.
std::uint64_t presentationTime(const Bytes& frame, std::size_t payloadOffset) {
    // Ten bytes are needed from the offset: the tag, one more byte, then the eight of the time.
    // Other tags and shorter payloads give 0. The caller must already have checked that the offset
    // lies inside the frame, because the tag is read before the length is tested.
    if (frame[payloadOffset] != WebSocketFrameInfo::accessUnitTag || frame.size() < payloadOffset + 10)
        return 0;
    std::uint64_t value = 0;
    // Reads the eight bytes in big-endian order: 00 00 00 00 00 01 86 A0 gives 0x186A0, which is
    // 100000.
    for (std::size_t index = payloadOffset + 2; index < payloadOffset + 10; ++index)
        value = (value << 8) | frame[index];
    return value;
}

// The first 8 bytes of the payload's SHA-256, for matching a traced key frame across logs.
std::string fingerprintOf(const WebSocketTaskMessage& message, std::int64_t payloadBytes) {
    const auto* data = std::get_if<Bytes>(&message);
    if (data == nullptr)
        return "none";
    // The payload is the tail of the frame, so the relay header in front of it does not affect the
    // hash. payloadBytes must not exceed the frame's size. The result is 16 hex digits, or "none"
    // for a text message.
    auto payload = ByteView(*data).last(static_cast<std::size_t>(payloadBytes));
    auto digest = crypto::sha256(payload);
    std::string text;
    for (std::size_t index = 0; index < 8; ++index)
        text += fmt::format("{:02x}", digest[index]);
    return text;
}

} // namespace

std::shared_ptr<SerialWebSocketSender> SerialWebSocketSender::make(const std::shared_ptr<WebSocketTask>& task,
                                                                   runtime::Clock& clock, runtime::Executor executor,
                                                                   FailureHandler onFailure) {
    // The host serves as a label in the trace log; an empty one becomes "unknown" so that the
    // field is never blank.
    std::string host = task->host().empty() ? "unknown" : task->host();
    return make(std::make_shared<WebSocketTaskSendTransport>(task), clock, std::move(host), Limits{}, executor,
                std::move(onFailure));
}

std::shared_ptr<SerialWebSocketSender> SerialWebSocketSender::make(std::shared_ptr<RelaySendTransport> transport,
                                                                   runtime::Clock& clock, std::string endpointHost,
                                                                   Limits limits,
                                                                   std::optional<runtime::Executor> watchdogExecutor,
                                                                   FailureHandler onFailure) {
    std::shared_ptr<SerialWebSocketSender> sender(
        new SerialWebSocketSender(std::move(transport), clock, std::move(endpointHost), limits, std::move(onFailure)));
    // Started here and not in the constructor, because weak_from_this yields an empty pointer
    // until a shared_ptr owns the object. The loop would then end at its first check.
    if (watchdogExecutor)
        sender->startWatchdog(*watchdogExecutor);
    return sender;
}

SerialWebSocketSender::SerialWebSocketSender(std::shared_ptr<RelaySendTransport> transport, runtime::Clock& clock,
                                             std::string endpointHost, Limits limits, FailureHandler onFailure)
    : transport_(std::move(transport))
    , clock_(&clock)
    , endpointHost_(std::move(endpointHost))
    , limits_(limits)
    , onFailure_(std::move(onFailure))
    , transportGeneration_(lowercased(randomUUIDString())) {}

SerialWebSocketSender::~SerialWebSocketSender() {
    // The loop holds the sender weakly, so the sender can be destroyed while the loop is still
    // sleeping; the cancel keeps it from lingering.
    watchdog_.cancel();
}

void SerialWebSocketSender::startWatchdog(runtime::Executor executor) {
    watchdog_ = runtime::Task::spawn(executor, std::bind_front(&SerialWebSocketSender::watchdogLoop, weak_from_this(), clock_));
}

// Static, with the clock passed separately, so that the loop can sleep without touching the
// sender. The clock must therefore outlive the loop.
boost::asio::awaitable<void> SerialWebSocketSender::watchdogLoop(std::weak_ptr<SerialWebSocketSender> sender,
                                                          runtime::Clock* clock, std::stop_token token) {
    while (!token.stop_requested()) {
        co_await clock->sleep(std::chrono::seconds(1), token);
        // The strong reference lasts for one check and is released before the next sleep. Held
        // across the sleep, it would keep an abandoned queue alive.
        std::shared_ptr<SerialWebSocketSender> strong = sender.lock();
        if (!strong)
            co_return;
        strong->checkForTimeout();
    }
}

bool SerialWebSocketSender::sendReliable(WebSocketTaskMessage message) {
    Item item;
    // Measured before the message is moved into the item. With no session ID and isMedia left
    // false, the item is exempt from stale-audio removal, video thinning and the purge in
    // retireAfterReliable.
    item.byteCount = static_cast<std::int64_t>(byteCount(message));
    item.payloadBytes = item.byteCount;
    item.message = std::move(message);
    return enqueue(std::move(item));
}

bool SerialWebSocketSender::sendFastData(Bytes frame, std::optional<std::string> sessionID,
                                         std::ptrdiff_t payloadOffset, WebSocketFrameInfo info) {
    // At least one payload byte must remain: for a 40-byte frame, offset 39 is accepted and 40 is
    // refused. The later reads at the offset rely on this check.
    if (payloadOffset < 0 || payloadOffset >= static_cast<std::ptrdiff_t>(frame.size()))
        return false;
    Item item;
    item.byteCount = static_cast<std::int64_t>(frame.size());
    item.payloadBytes = item.byteCount - payloadOffset;
    // Marks the frame for removal when the owner is closing, even if it has no session ID.
    // Thinning and stale-audio removal, in contrast, apply just to frames that have one.
    item.isMedia = true;
    item.sessionID = std::move(sessionID);
    item.info = info;
    // Read while the frame is still intact; the move into the item below empties it.
    item.ptsMicros = presentationTime(frame, static_cast<std::size_t>(payloadOffset));
    item.message = std::move(frame);
    return enqueue(std::move(item));
}

bool SerialWebSocketSender::enqueue(Item item) {
    // Asked before taking the lock, so the transport is not called while the lock is held. A
    // stopped socket makes this message refused but does not itself retire the queue.
    const bool running = transport_->isRunning();
    AfterUnlock after;
    bool accepted = false;
    {
        std::lock_guard guard(lock_);
        if (retired_ || draining_ || !running)
            return false;
        const auto now = clock_->now();
        item.enqueuedAt = now;
        // Old audio goes first, so it can neither trigger the age check below nor use up room that
        // the new message needs.
        dropStaleAudioLocked(now);
        if (!pending_.empty() && now - pending_.front().enqueuedAt >= limits_.timeout) {
            retireLocked("queue_age", after);
            // retireLocked counts the messages that were waiting; this adds the new one, which was
            // never queued. With three waiting, the drop count rises by 4.
            ++dropCount_;
        } else if (!active_) {
            // Nothing can be waiting here: complete starts the next item under the same lock that
            // clears the active one, and retiring clears both. Starting at once therefore
            // overtakes no earlier message. The count and byte limits cover waiting messages, so
            // they are not applied on this path.
            beginLocked(std::move(item), now, after);
            accepted = true;
        } else {
            if (item.sessionID) {
                auto sameSessionVideo = [&item](const Item& queued) {
                    return queued.sessionID == item.sessionID && queued.info.isDroppableVideo();
                };
                if (item.info.isKeyFrame) {
                    for (auto position = pending_.begin(); position != pending_.end();)
                        if (sameSessionVideo(*position))
                            position = removeLocked(position);
                        else
                            ++position;
                } else if (item.info.tag == WebSocketFrameInfo::accessUnitTag &&
                           std::count_if(pending_.begin(), pending_.end(), sameSessionVideo) >= 2) {
                    // The oldest waiting frame makes way for the new one. With A and B waiting,
                    // the arrival of C removes A and leaves B and C. The frame already in flight
                    // is not counted.
                    removeLocked(std::find_if(pending_.begin(), pending_.end(), sameSessionVideo));
                }
            }
            // Checked after thinning, so the room freed above counts. With the default limits the
            // 128th waiting message still fits, and a 129th retires the whole queue.
            if (pending_.size() < limits_.maxPendingMessages &&
                pendingBytes_ + item.byteCount <= limits_.maxPendingBytes) {
                pendingBytes_ += item.byteCount;
                pending_.push_back(std::move(item));
                accepted = true;
            } else {
                retireLocked("queue_limit", after);
                ++dropCount_;
            }
        }
    }
    run(std::move(after));
    return accepted;
}

std::deque<SerialWebSocketSender::Item>::iterator SerialWebSocketSender::removeLocked(std::deque<Item>::iterator position) {
    // Must come before the erase, which destroys the item and its size. Every removal of this kind
    // lowers the byte total, which has to match what is waiting.
    pendingBytes_ -= position->byteCount;
    ++dropCount_;
    return pending_.erase(position);
}

void SerialWebSocketSender::dropStaleAudioLocked(runtime::Clock::TimePoint now) {
    // Walks the whole queue, since audio is mixed with other messages and a fresh item says
    // nothing about those behind it. The comparison is strict: at the default limit, audio that
    // has waited exactly 200 ms stays.
    for (auto position = pending_.begin(); position != pending_.end();)
        if (position->sessionID && position->info.isAudio() && now - position->enqueuedAt > limits_.staleAudioAge)
            position = removeLocked(position);
        else
            ++position;
}

void SerialWebSocketSender::beginLocked(Item item, runtime::Clock::TimePoint now, AfterUnlock& after) {
    Operation operation;
    operation.id = ++nextOperationID_;
    operation.startedAt = now;
    // Codec configurations and key frames are traced until the budget is used up, so with a budget
    // of 5 the first five are logged and the rest pass silently.
    operation.trace = (item.info.tag == WebSocketFrameInfo::codecConfigurationTag || item.info.isKeyFrame) &&
                      traceBudget_ >= 1;
    if (operation.trace)
        --traceBudget_;
    // The message moves out before the item is stored, so the active operation keeps the sizes and
    // metadata for the log but no longer the bytes. Swapping the two steps would send an empty
    // message.
    after.send = Send{operation.id, std::move(item.message), operation.trace && item.info.isKeyFrame,
                      item.payloadBytes};
    operation.item = std::move(item);
    active_ = std::move(operation);
}

void SerialWebSocketSender::retireLocked(const std::string& reason, AfterUnlock& after) {
    retired_ = true;
    // Counts the waiting messages but not the one in flight. Clearing the active operation makes
    // its late completion go unheeded.
    dropCount_ += static_cast<std::int64_t>(pending_.size());
    pending_.clear();
    pendingBytes_ = 0;
    active_.reset();
    after.retiredFor = reason;
    after.closeSocket = std::move(closeWhenDrained_);
}

void SerialWebSocketSender::finishIfDrainedLocked(AfterUnlock& after) {
    // Does nothing unless the owner is draining the queue and both the active and the waiting
    // places are empty. Both callers can therefore call it without checking first.
    if (!draining_ || active_ || !pending_.empty())
        return;
    retired_ = true;
    after.retiredSilently = true;
    after.closeSocket = std::move(closeWhenDrained_);
}

void SerialWebSocketSender::run(AfterUnlock after) {
    // A retirement and a new send do not occur in the same AfterUnlock. On failure the socket is
    // cancelled before the owner is told, and a close left by retireAfterReliable runs after that.
    if (after.retiredFor) {
        logger.error("Sender retired: {}", *after.retiredFor);
        watchdog_.cancel();
        transport_->cancel();
        if (onFailure_)
            onFailure_(*after.retiredFor);
    }
    if (after.retiredSilently)
        watchdog_.cancel();
    if (after.closeSocket)
        after.closeSocket();
    if (after.send)
        perform(std::move(*after.send));
}

void SerialWebSocketSender::perform(Send send) {
    std::string fingerprint = send.fingerprinted ? fingerprintOf(send.message, send.payloadBytes) : "none";
    // The socket may have stopped since the item was accepted. Going through complete retires the
    // queue with "send_error" instead of leaving an operation active that no completion would end.
    if (!transport_->isRunning()) {
        complete(send.id, WebSocketTaskError(WebSocketTaskError::Case::notRunning), std::move(fingerprint));
        return;
    }
    // Held weakly, so a completion still kept by the socket does not keep the queue alive. If the
    // queue is gone by then, the result is ignored.
    std::weak_ptr<SerialWebSocketSender> weak = weak_from_this();
    transport_->send(std::move(send.message),
                     [weak, id = send.id, fingerprint](std::optional<WebSocketTaskError> error) {
                         if (auto sender = weak.lock())
                             sender->complete(id, std::move(error), fingerprint);
                     });
}

void SerialWebSocketSender::complete(std::uint64_t operationID, std::optional<WebSocketTaskError> error,
                                     std::string fingerprint) {
    const bool running = transport_->isRunning();
    AfterUnlock after;
    {
        std::lock_guard guard(lock_);
        // Ignores a completion that comes after retirement or for an operation that is no longer
        // the active one. Without the id check, a repeated completion could end the next send too
        // early.
        if (retired_ || !active_ || active_->id != operationID)
            return;
        // The message has already left the item, so the fingerprint was computed before sending
        // and is handed in.
        if (active_->trace) {
            const Item& item = active_->item;
            logger.info("[FrameCorr:HostSendComplete] endpoint={} transportGen={} op={} sid={} tag={} isKey={} "
                        "ptsMicros={} len={} fp={} success={}",
                        endpointHost_, transportGeneration_, active_->id, item.sessionID.value_or("none"),
                        item.info.tag, item.info.isKeyFrame, item.ptsMicros, item.payloadBytes, fingerprint,
                        !error.has_value());
        }
        // A reported error takes precedence over a stopped socket, so the reason is "send_error"
        // when both hold.
        if (error) {
            retireLocked("send_error", after);
        } else if (!running) {
            retireLocked("transport_closed", after);
        } else {
            active_.reset();
            const auto now = clock_->now();
            dropStaleAudioLocked(now);
            if (pending_.empty()) {
                // This is where a drain ends: the last reliable message has gone out and the close
                // can run. While messages still wait, draining goes on through the branches below.
                finishIfDrainedLocked(after);
            } else if (now - pending_.front().enqueuedAt >= limits_.timeout) {
                retireLocked("queue_age", after);
            } else {
                Item next = std::move(pending_.front());
                pending_.pop_front();
                // The byte total covers waiting items, so the size is taken off as the item
                // becomes active.
                pendingBytes_ -= next.byteCount;
                beginLocked(std::move(next), now, after);
            }
        }
    }
    run(std::move(after));
}

void SerialWebSocketSender::checkForTimeout() {
    AfterUnlock after;
    {
        std::lock_guard guard(lock_);
        if (retired_)
            return;
        const auto now = clock_->now();
        // The send in flight is judged from its start and the waiting messages from when they were
        // queued. With the default 15 seconds and a check about every second, a stuck send is
        // noticed up to about a second late.
        if (active_ && now - active_->startedAt >= limits_.timeout)
            retireLocked("send_timeout", after);
        else if (!pending_.empty() && now - pending_.front().enqueuedAt >= limits_.timeout)
            retireLocked("queue_age", after);
    }
    run(std::move(after));
}

void SerialWebSocketSender::retireSilently() {
    std::function<void()> closeSocket;
    {
        std::lock_guard guard(lock_);
        if (retired_)
            return;
        retired_ = true;
        dropCount_ += static_cast<std::int64_t>(pending_.size());
        pending_.clear();
        pendingBytes_ = 0;
        active_.reset();
        // Taken under the lock but called after it is released, since the callback is the owner's
        // code and may call back into this queue.
        closeSocket = std::move(closeWhenDrained_);
    }
    watchdog_.cancel();
    if (closeSocket)
        closeSocket();
}

void SerialWebSocketSender::retireAfterReliable(std::function<void()> closeSocket) {
    AfterUnlock after;
    {
        std::lock_guard guard(lock_);
        if (retired_) {
            // Nothing is left to drain, so the close is passed on and runs as soon as the lock is
            // released.
            after.closeSocket = std::move(closeSocket);
        } else {
            // Set before finishIfDrainedLocked, which returns at once without it. A send in flight
            // is left to finish, even if it is media. With media in flight and media, text, media
            // waiting, two are dropped, the text follows, and then the socket closes.
            draining_ = true;
            closeWhenDrained_ = std::move(closeSocket);
            for (auto position = pending_.begin(); position != pending_.end();)
                if (position->isMedia)
                    position = removeLocked(position);
                else
                    ++position;
            finishIfDrainedLocked(after);
        }
    }
    run(std::move(after));
}

bool SerialWebSocketSender::isRetired() const {
    std::lock_guard guard(lock_);
    return retired_;
}

SenderSnapshot SerialWebSocketSender::snapshot() const {
    std::lock_guard guard(lock_);
    const auto now = clock_->now();
    SenderSnapshot snapshot;
    snapshot.isSending = active_.has_value();
    snapshot.pendingCount = static_cast<int>(pending_.size());
    // With one send in flight and three messages waiting, this is 4 while pendingCount is 3;
    // pendingBytes covers just those three.
    snapshot.inFlightCount = snapshot.pendingCount + (active_ ? 1 : 0);
    snapshot.pendingBytes = pendingBytes_;
    if (active_)
        snapshot.activeAgeSeconds = secondsBetween(active_->startedAt, now);
    if (!pending_.empty())
        snapshot.oldestPendingAgeSeconds = secondsBetween(pending_.front().enqueuedAt, now);
    snapshot.dropCount = dropCount_;
    snapshot.transportGeneration = transportGeneration_;
    return snapshot;
}

} // namespace orvant
