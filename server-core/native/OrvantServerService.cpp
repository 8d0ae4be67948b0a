/*
 * Runs the accepting side of the server and keeps the state its sessions share. start() starts
 * both listeners and spawns acceptLoop(), which waits until both are ready, reports listening, and
 * then gives each admitted control connection a NativeSession on its own task. The stop flag, the
 * password verifier and the single session slot are read and written under stateLock_, while waits
 * and status reports happen outside it. stopSync() raises the flag, cancels the accept task and
 * empties the slot; join() can then wait on the accept task alone, because that task ends after
 * its sessions do.
 */
#include "server-core/native/OrvantServerService.h"

#include "platform/log/LogLine.h"
#include "platform/log/Logger.h"
#include "platform/runtime/FailureText.h"
#include "server-core/native/NativeSession.h"
#include "transport/ControlTransportError.h"
#include "transport/MediaSessionCredentials.h"
#include "transport/OVTLSParameters.h"

namespace orvant {

namespace {

const Logger log("local.orvant.server", "Session");

// A readiness stream that ends without a value becomes an exception, so acceptLoop() handles it on
// the same path as any other listener failure.
template <class Stream>
boost::asio::awaitable<void> awaitReadiness(Stream& readiness, std::stop_token token) {
    std::optional<runtime::Unit> ready = co_await readiness.next(token);
    if (!ready)
        throw ControlTransportError::connectionClosed();
}

// The type behind an exception_ptr can only be learned by rethrowing it. `error` must not be null,
// since rethrowing a null pointer is undefined; acceptLoop() tests for that first.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const runtime::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::shared_ptr<OrvantServerService>
OrvantServerService::create(const TLSIdentity& identity, PasswordVerifier passwordVerifier,
                            const std::string& serverName, const std::string& serviceName,
                            std::uint16_t controlPort, std::uint16_t mediaPort, bool allowPhysicalFallback,
                            StatusHandler statusHandler, NativeServerEnvironment environment) {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr, because start() relies on weak_from_this().
    return std::shared_ptr<OrvantServerService>(new OrvantServerService(
        identity, std::move(passwordVerifier), serverName, serviceName, controlPort, mediaPort,
        allowPhysicalFallback, std::move(statusHandler), std::move(environment)));
}

OrvantServerService::OrvantServerService(const TLSIdentity& identity, PasswordVerifier passwordVerifier,
                                         const std::string& serverName, const std::string& serviceName,
                                         std::uint16_t controlPort, std::uint16_t mediaPort,
                                         bool allowPhysicalFallback, StatusHandler statusHandler,
                                         NativeServerEnvironment environment)
    : configuredControlPort_(controlPort)
    , configuredMediaPort_(mediaPort)
    // Every service presents a new random instance ID: a fresh session ID, its token unused.
    , serverHello_(serverName, MediaSessionCredentials::generate().sessionID())
    , allowPhysicalFallback_(allowPhysicalFallback)
    , statusHandler_(std::move(statusHandler))
    , environment_(environment.completed())
    , passwordVerifier_(std::move(passwordVerifier)) {
    // Built in the body because it needs environment_, the completed environment, rather than the
    // parameter as passed in.
    controlListener_ = ControlListener::create(serviceName, controlPort, OVTLSParameters::server(identity),
                                               environment_.advertiser);
    mediaListener_ = MediaListener::create(mediaPort, OVTLSParameters::server(identity));
}

OrvantServerService::~OrvantServerService() = default;

std::uint16_t OrvantServerService::controlPort() const {
    // With a configured port of 0 this returns 0 until the listener knows its port.
    return controlListener_->port().value_or(configuredControlPort_);
}

std::uint16_t OrvantServerService::mediaPort() const {
    return mediaListener_->port().value_or(configuredMediaPort_);
}

// Runs the handler on the calling thread. Callers must not hold stateLock_: a handler that called
// back into, say, updatePasswordVerifier() would deadlock on the non-recursive mutex.
void OrvantServerService::report(const OrvantServerStatus& status) const {
    // The text holds the viewer's own name, as it sent it.
    log.info("Native server status: {}", logLine(status.text()));
    if (statusHandler_)
        statusHandler_(status);
}

OrvantServerStatus OrvantServerService::listeningStatus() const {
    return OrvantServerStatus::listening(controlPort(), mediaPort());
}

bool OrvantServerService::isStopped() const {
    std::lock_guard guard(stateLock_);
    return isStopped_;
}

// Returns a copy made under the lock, so a handshake can go on using it while
// updatePasswordVerifier() replaces the member.
PasswordVerifier OrvantServerService::currentVerifier() const {
    std::lock_guard guard(stateLock_);
    return passwordVerifier_;
}

void OrvantServerService::updatePasswordVerifier(PasswordVerifier verifier) {
    {
        std::lock_guard guard(stateLock_);
        passwordVerifier_ = std::move(verifier);
    }
    log.info("OrvantServerService password verifier updated live");
}

OrvantServerService::SessionSlot OrvantServerService::takeSlot() {
    std::lock_guard guard(stateLock_);
    SessionSlot taken = std::move(slot_);
    // Moving a SessionSlot empties its pointers but merely copies `active`, so without this
    // assignment the slot would still count as held.
    slot_ = SessionSlot();
    return taken;
}

void OrvantServerService::reportUnlessInSession(const OrvantServerStatus& status) const {
    bool inSession = false;
    {
        std::lock_guard guard(stateLock_);
        inSession = slot_.active;
    }
    if (!inSession)
        report(status);
}

boost::asio::awaitable<void> OrvantServerService::takeSessionSlot(runtime::Task session,
                                                                  std::shared_ptr<ControlConnection> control,
                                                                  std::stop_token token) {
    // Being woken does not grant the slot, so every pass checks again. If A holds it while B and C
    // wait, A's end wakes both; whichever locks first takes it, and the other finds `active` set
    // and waits for the new holder.
    while (true) {
        if (token.stop_requested())
            throw runtime::CancellationError();
        runtime::Task holder;
        {
            std::lock_guard guard(stateLock_);
            // stopSync() leaves the slot empty, so without this check a waiting session could take
            // it after the stop.
            if (isStopped_)
                throw runtime::CancellationError();
            if (!slot_.active) {
                slot_ = SessionSlot();
                slot_.active = true;
                // Moving the parameters is fine inside the loop because this branch returns; no
                // later pass sees them emptied.
                slot_.holder = std::move(session);
                slot_.control = std::move(control);
                co_return;
            }
            // The holder's task is copied out so that the wait runs without stateLock_, which the
            // holder itself needs in order to release the slot.
            holder = slot_.holder;
        }
        co_await holder.completion();
    }
}

void OrvantServerService::releaseSessionSlot(const std::shared_ptr<ControlConnection>& control) {
    // Declared outside the locked block so that the last references to the session's objects are
    // dropped, and their destructors run, after the lock is released.
    SessionSlot released;
    {
        std::lock_guard guard(stateLock_);
        // Does nothing when another session holds the slot or when stopSync() has already emptied
        // it, so a late release cannot free a successor's slot.
        if (slot_.control != control)
            return;
        released = std::move(slot_);
        slot_ = SessionSlot();
    }
}

void OrvantServerService::start() {
    {
        std::lock_guard guard(stateLock_);
        isStopped_ = false;
    }
    controlListener_->start();
    mediaListener_->start();
    // The loop gets only a weak reference to the service, so a running accept task does not keep
    // the service alive; the listeners are shared with it outright.
    runtime::Task::Body body =
        std::bind_front(&OrvantServerService::acceptLoop, weak_from_this(), controlListener_, mediaListener_);
    runtime::Task task = runtime::Task::spawn(runtime::nextExecutor(), std::move(body));
    // stopSync() may run between the spawn and this point, when acceptTask_ is not yet set and it
    // has nothing to cancel. Flag and task are handled under one lock, so either stopSync() finds
    // the task or start() sees the flag and cancels it here.
    bool stoppedMeanwhile = false;
    {
        std::lock_guard guard(stateLock_);
        stoppedMeanwhile = isStopped_;
        if (!stoppedMeanwhile)
            acceptTask_ = task;
        startedTask_ = task;
    }
    if (stoppedMeanwhile)
        task.cancel();
}

boost::asio::awaitable<void> OrvantServerService::stop() {
    stopSync();
    co_return;
}

void OrvantServerService::stopSync() {
    std::optional<runtime::Task> task;
    {
        std::lock_guard guard(stateLock_);
        isStopped_ = true;
        task = std::move(acceptTask_);
        // A moved-from std::optional still contains a value, so it has to be cleared explicitly.
        acceptTask_.reset();
    }
    if (task)
        task->cancel();
    controlListener_->cancel();
    mediaListener_->cancel();
    // Taking the whole slot lets the calls below run without the lock. Members the session has not
    // set yet are null, hence the separate checks.
    SessionSlot slot = takeSlot();
    if (slot.streaming)
        slot.streaming->stopSync();
    if (slot.display)
        slot.display->close();
    if (slot.control)
        slot.control->cancel();
    if (slot.media)
        slot.media->cancel();
    report(OrvantServerStatus::stopped());
}

bool OrvantServerService::join(std::chrono::nanoseconds timeout) const {
    std::optional<runtime::Task> task;
    {
        std::lock_guard guard(stateLock_);
        // Copied so that the blocking wait does not hold stateLock_, which sessions need while
        // they finish. If start() never ran there is no task and the result is true.
        task = startedTask_;
    }
    return !task || task->join(timeout);
}

boost::asio::awaitable<void> OrvantServerService::acceptLoop(std::weak_ptr<OrvantServerService> weak,
                                                             std::shared_ptr<ControlListener> control,
                                                             std::shared_ptr<MediaListener> media,
                                                             std::stop_token token) {
    std::exception_ptr failure;
    // Every session started, each on its own task; the loop ends only once they all have.
    std::vector<runtime::Task> sessions;
    try {
        co_await awaitReadiness(*control->readiness(), token);
        co_await awaitReadiness(*media->readiness(), token);
        if (auto service = weak.lock())
            service->report(service->listeningStatus());
        else
            co_return;
        while (true) {
            // An empty optional means the stream of connections has ended, which leaves the loop
            // without a failure.
            std::optional<std::shared_ptr<ControlConnection>> next =
                co_await control->connections()->next(token);
            if (!next)
                break;
            std::shared_ptr<ControlConnection> connection = std::move(*next);
            // Locked afresh for each connection, so the loop holds no strong reference while it
            // waits for the next one.
            auto service = weak.lock();
            if (!service || service->isStopped()) {
                connection->cancel();
                break;
            }
            // With the limit of 4, a fifth connection from an address is closed while four are
            // still in their handshake. A count taken here passes to the session, whose
            // countedPreLogin_ starts out true.
            if (!service->preLogin_.take(connection->peerHost())) {
                log.error("Closing a control connection from {}: {} from there are in their handshake already",
                          connection->peerHost(), preLoginConnectionsPerAddress);
                connection->cancel();
                continue;
            }
            // Finished tasks are dropped on each admission, so the list does not grow with every
            // connection ever served.
            std::erase_if(sessions, [](const runtime::Task& session) { return session.isFinished(); });
            // The session runs on its connection's context, with everything that serves it.
            runtime::Task running = runtime::Task::prepare();
            // The session needs its own task at construction and the task's body needs the
            // session, so the task is prepared first and launched afterwards.
            auto session = std::make_shared<NativeSession>(std::move(service), connection, running);
            runtime::Task::Body body = std::bind_front(&NativeSession::run, std::move(session));
            running.launch(runtime::contextOf(connection->queue()), std::move(body));
            sessions.push_back(std::move(running));
        }
    } catch (...) {
        // The exception is stored because co_await is not allowed inside a catch handler, and the
        // sessions must be awaited on this path too.
        failure = std::current_exception();
    }
    // All are cancelled before the first is awaited, so they wind down side by side instead of one
    // after another.
    for (const runtime::Task& session : sessions)
        session.cancel();
    for (const runtime::Task& session : sessions)
        co_await session.completion();
    // An ended stream, a requested stop and a cancellation finish silently; other exceptions close
    // both listeners and are reported as listenerFailed.
    if (!failure || token.stop_requested() || isCancellation(failure))
        co_return;
    auto service = weak.lock();
    if (!service)
        co_return;
    control->cancel();
    media->cancel();
    service->report(OrvantServerStatus::listenerFailed(describeFailure(failure)));
}

} // namespace orvant
