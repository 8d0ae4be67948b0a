/*
 * Takes one control connection from the handshake to the end of streaming. run() awaits steps(),
 * calls teardown() if that throws, and then frees the session slot. During the handshake the
 * coordinator calls back into provision(), which waits for the slot and leaves a display in the
 * box; steps() takes it out, waits for a media connection that binds, and lets streamAndControl()
 * run video and input. The handshake, its first frame, the media search and each candidate's bind
 * have deadlines. A video failure arrives from the stream through videoFailed(), which stops the
 * input loop.
 */
#include "server-core/native/NativeSession.h"

#include "platform/log/Logger.h"
#include "platform/runtime/FailureText.h"
#include "platform/runtime/OVTimeout.h"
#include "server-core/display/DisplayProvisioner.h"
#include "server-core/display/DisplayProvisioningError.h"
#include "server-core/display/PhysicalDisplayOffer.h"
#include "server-core/native/NativeControlInputLoop.h"
#include "server-core/native/ServerMediaBindAcceptor.h"
#include "server-core/native/ServerStreamingError.h"
#include "session/HandshakeError.h"
#include "transport/ControlTransportError.h"
#include "transport/MediaSessionCredentials.h"

#include <boost/asio/this_coro.hpp>
#include <vector>

namespace orvant {

namespace {

const Logger log("local.orvant.server", "Session");

using namespace std::chrono;

// The endings that are no failure: the viewer went away, or never came back with its media connection.
bool isOrdinaryEnding(const std::exception_ptr& error) {
    // Rethrowing is how the type is got out of an exception_ptr. Whatever has no handler of its
    // own below counts as a failure; teardown() uses the answer to choose the status it reports.
    try {
        std::rethrow_exception(error);
    } catch (const ControlFrameIOError&) {
        return true;
    } catch (const ControlTransportError& transport) {
        return transport.errorCase() == ControlTransportError::Case::connectionClosed;
    } catch (const ServerStreamingError& streaming) {
        return streaming.errorCase() == ServerStreamingError::Case::mediaEndedBeforeBind ||
               streaming.errorCase() == ServerStreamingError::Case::mediaConnectionTimedOut;
    } catch (...) {
        return false;
    }
}

// Hands out an exception built before the wait begins, in the form ovWithTimeout takes for its
// timeout.
struct TimeoutError {
    std::exception_ptr error;
    std::exception_ptr operator()() const { return error; }
};

// Passes a stop from one source on to another. The target is a plain pointer and must outlive the
// callback's registration.
struct CancelOnStop {
    std::stop_source* target;
    void operator()() const { target->request_stop(); }
};

// In an optional: a value racing a deadline must have an empty state.
boost::asio::awaitable<std::optional<ControlFrame>> nextFrame(std::shared_ptr<NetworkControlFrameIO> channel,
                                                              std::stop_token token) {
    co_return co_await channel->receive(token);
}

// The handshake's view of the control channel: its first frame must come within `limit`, so a stranger
// that connects and sends nothing gives its connection up long before the handshake's own deadline.
class FirstFrameWithin final : public ControlFrameIO {
public:
    FirstFrameWithin(std::shared_ptr<NetworkControlFrameIO> channel, seconds limit, runtime::Clock& clock)
        : channel_(std::move(channel))
        , limit_(limit)
        , clock_(clock) {}

    boost::asio::awaitable<void> send(ControlFrame frame) override { return channel_->send(std::move(frame)); }

    boost::asio::awaitable<ControlFrame> receive(std::stop_token token = {}) override {
        // The short limit covers the first frame alone; later ones are read straight from the
        // channel and fall under the handshake's deadline.
        if (received_)
            co_return co_await channel_->receive(token);
        // Set before the wait, so a first receive that fails is not given the limit a second time.
        received_ = true;
        std::function<std::exception_ptr()> onTimeout = TimeoutError{std::make_exception_ptr(
            HandshakeError::nothingReceived(static_cast<std::uint32_t>(limit_.count())))};
        std::function<boost::asio::awaitable<std::optional<ControlFrame>>(std::stop_token)> first =
            std::bind_front(&nextFrame, channel_);
        std::optional<ControlFrame> frame = co_await ovWithTimeout<std::optional<ControlFrame>>(
            limit_, std::move(onTimeout), std::move(first), token, clock_);
        // nextFrame() returns a frame or throws, so a value that arrives here is filled.
        co_return std::move(*frame);
    }

private:
    std::shared_ptr<NetworkControlFrameIO> channel_;
    seconds limit_;
    runtime::Clock& clock_;
    bool received_ = false;
};

} // namespace

// Where the provisioning callback leaves the display it chose. Closed by the teardown: a display that a
// handshake abandoned at its deadline provisions afterwards is closed at once instead of lingering.
class NativeSession::ProvisionBox {
public:
    // False when the box was closed first (the display is closed then).
    bool put(std::shared_ptr<ProvisionedDisplay> display) {
        // Displays are moved out under the lock and closed after it is released, so no close()
        // runs while the lock is held.
        std::shared_ptr<ProvisionedDisplay> replaced;
        bool open = false;
        {
            std::lock_guard guard(lock_);
            open = !closed_;
            if (open) {
                // A second display takes the place of one not yet collected, and the earlier one
                // is closed below.
                replaced = std::move(display_);
                display_ = display;
            }
        }
        if (replaced)
            replaced->close();
        if (!open)
            display->close();
        return open;
    }

    std::shared_ptr<ProvisionedDisplay> take() {
        std::lock_guard guard(lock_);
        // The move leaves the box empty: the caller now has to see to the display's closing, a
        // second take() gives null, and close() finds nothing.
        return std::move(display_);
    }

    void close() {
        std::shared_ptr<ProvisionedDisplay> left;
        {
            std::lock_guard guard(lock_);
            // Set under the lock that put() checks, so a display is either here to be closed now
            // or refused by put() later; none slips between.
            closed_ = true;
            left = std::move(display_);
        }
        if (left)
            left->close();
    }

private:
    std::mutex lock_;
    std::shared_ptr<ProvisionedDisplay> display_;
    bool closed_ = false;
};

// The coordinator's provisioning callback. It holds the session strongly, so a provisioning that
// runs past the deadline still has a session to work on, and it carries handshake()'s token
// because the callback's own arguments include none.
struct NativeSession::Provision {
    std::shared_ptr<NativeSession> session;
    std::stop_token token;
    boost::asio::awaitable<SessionReady> operator()(SessionOffer offer,
                                                    DisplayCapabilities capabilities) const {
        return session->provision(std::move(offer), std::move(capabilities), token);
    }
};

// Held by the stream, which the session's own work starts; a weak pointer keeps the stream from
// holding the session alive. A report that comes after the session is gone does nothing.
struct NativeSession::VideoFailed {
    std::weak_ptr<NativeSession> session;
    void operator()(std::exception_ptr error) const {
        if (auto target = session.lock())
            target->videoFailed(std::move(error));
    }
};

// Some initialisers read members set by others: environment_ needs service_, and channel_ needs
// connection_. The class must declare them in that order.
NativeSession::NativeSession(std::shared_ptr<OrvantServerService> service,
                             std::shared_ptr<ControlConnection> connection, runtime::Task task)
    : service_(std::move(service))
    , environment_(service_->environment_)
    , connection_(std::move(connection))
    , task_(std::move(task))
    , channel_(std::make_shared<NetworkControlFrameIO>(connection_))
    , box_(std::make_shared<ProvisionBox>()) {}

// Takes the session by value, so this coroutine's frame keeps it alive through every step and the
// teardown.
boost::asio::awaitable<void> NativeSession::run(std::shared_ptr<NativeSession> session,
                                                std::stop_token token) {
    // co_await is not allowed inside a catch handler, so the error is carried out of it and the
    // teardown awaited below.
    std::exception_ptr failure;
    try {
        co_await session->steps(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await session->teardown(failure);
    // Does something only when the connection ended before provision() was reached; after a login
    // the count has been given back already.
    session->endPreLogin();
    // Last, so the slot is not given up while this session's stream and display are still being
    // closed.
    session->service_->releaseSessionSlot(session->connection_);
}

void NativeSession::endPreLogin() {
    // The exchange lets one caller through: provision() and run() both come here, and the count
    // for this peer must go back once.
    if (countedPreLogin_.exchange(false))
        service_->preLogin_.giveBack(connection_->peerHost());
}

boost::asio::awaitable<std::optional<ServerHandshakeResult>>
NativeSession::handshake(std::shared_ptr<NativeSession> session, ServerHandshakeCoordinator coordinator,
                         std::stop_token token) {
    ServerHandshakeCoordinator::Provision provision = Provision{session, token};
    // The wrapper and the coordinator both live in this coroutine's frame, so they last until the
    // coordinator's run has finished.
    FirstFrameWithin channel(session->channel_, session->environment_.timings.firstFrame,
                             *session->environment_.clock);
    co_return co_await coordinator.run(channel, std::move(provision), token);
}

boost::asio::awaitable<SessionReady>
NativeSession::provision(SessionOffer offer, DisplayCapabilities capabilities, std::stop_token token) {
    // Logged in: from here on the session is the one the host serves, once the slot is free.
    endPreLogin();
    // The coordinator calls this from within its run, so time spent waiting for the slot counts
    // against the handshake's deadline.
    co_await service_->takeSessionSlot(task_, connection_, token);
    service_->report(OrvantServerStatus::provisioning());
    log.info("Handshake accepted; provisioning client-native display");
    std::shared_ptr<ProvisionedDisplay> display = co_await DisplayProvisioner::provision(
        std::move(capabilities), std::move(offer), service_->allowPhysicalFallback_,
        environment_.timings.shareableDisplaySeconds, token, *environment_.displays);
    // A closed box means the teardown has run meanwhile. put() has closed the display by then, so
    // all that is left is to end this coroutine.
    if (!box_->put(display))
        throw runtime::CancellationError();
    const auto kind = display->backend().kind() == ProvisionedDisplayBackend::Kind::physicalFallback
                          ? SessionReady::DisplayKind::physicalFallback
                          : SessionReady::DisplayKind::virtualDisplay;
    // A missing permission does not stop the session; the viewer is told, and video runs without
    // it.
    const auto input = environment_.accessibilityGranted()
                           ? SessionReady::InputAvailability::available
                           : SessionReady::InputAvailability::accessibilityPermissionDenied;
    // The credentials are new for each session. steps() later takes the media binding from this
    // same message and checks the media connections against it.
    co_return SessionReady(MediaSessionCredentials::generate(), service_->mediaPort(), videoStreamID, kind,
                           input);
}

boost::asio::awaitable<void> NativeSession::steps(std::stop_token token) {
    log.info("Control connection accepted; starting handshake");
    // This connection does not have the slot yet, so its progress must not cover the status of a
    // session being served.
    service_->reportUnlessInSession(OrvantServerStatus::negotiating(std::nullopt));
    ServerHandshakeCoordinator coordinator(service_->serverHello_, service_->currentVerifier(),
                                           ServerQualityPolicy(maximumFramesPerSecond, preferredBitrateKbps),
                                           environment_.logins);
    const seconds deadline = environment_.timings.handshake;
    std::function<std::exception_ptr()> onTimeout = TimeoutError{
        std::make_exception_ptr(HandshakeError::timedOut(static_cast<std::uint32_t>(deadline.count())))};
    // Bound to a shared pointer, so an operation that runs on past the deadline still has its
    // session.
    std::function<boost::asio::awaitable<std::optional<ServerHandshakeResult>>(std::stop_token)> operation =
        std::bind_front(&NativeSession::handshake, shared_from_this(), std::move(coordinator));
    std::optional<ServerHandshakeResult> finished =
        co_await ovWithTimeout<std::optional<ServerHandshakeResult>>(
            deadline, std::move(onTimeout), std::move(operation), token, *environment_.clock);
    // handshake() returns a result or throws, so the optional is filled here. The reference stays
    // good through streaming, because finished lives in this coroutine until it ends.
    const ServerHandshakeResult& result = *finished;
    // Logged in: the connection's own limits apply from here on.
    connection_->loggedIn();

    // From the box into the slot: once setCurrent() has run, teardown() finds the display there
    // and no longer in the box.
    std::shared_ptr<ProvisionedDisplay> display = box_->take();
    if (!display)
        throw DisplayProvisioningError::noPhysicalDisplay();
    service_->setCurrent(&OrvantServerService::SessionSlot::display, display);
    log.info("Display provisioned with ID {}; waiting for media bind", display->displayID());
    service_->report(OrvantServerStatus::negotiating(result.clientHello.clientName()));

    std::shared_ptr<MediaConnection> media =
        co_await nextBoundMediaConnection(result.ready.mediaBinding(), token);
    service_->setCurrent(&OrvantServerService::SessionSlot::media, media);
    log.info("Media TLS and session binding accepted");
    co_await streamAndControl(result, std::move(display), std::move(media), token);
}

boost::asio::awaitable<void> NativeSession::streamAndControl(const ServerHandshakeResult& handshake,
                                                             std::shared_ptr<ProvisionedDisplay> display,
                                                             std::shared_ptr<MediaConnection> media,
                                                             std::stop_token token) {
    SessionOffer offer = handshake.offer;
    // A physical screen keeps its own pixel size, so capture and stream get an offer adapted to
    // that size. A virtual display is used with the viewer's offer as it stands.
    if (display->backend().kind() == ProvisionedDisplayBackend::Kind::physicalFallback)
        offer = physicalDisplayOffer(offer, display->pixelWidth(), display->pixelHeight());
    // The viewer draws its own pointer.
    std::shared_ptr<CapturePipeline> capture = environment_.makeCapture(display, offer, false);
    std::shared_ptr<ServerStreamingSession> streaming = ServerStreamingSession::create(
        std::move(capture), media, offer, handshake.ready.videoStreamID(), VideoFailed{weak_from_this()});
    // Stored before start(), so that teardown() can find and stop the stream even when starting it
    // throws.
    service_->setCurrent(&OrvantServerService::SessionSlot::streaming, streaming);
    co_await streaming->start();

    environment_.power->sessionStarted();
    // Tells teardown() that a sessionEnded() is owed. A failure before this point owes none.
    streamingStarted_ = true;
    log.info("Capture and H.264 streaming started");
    service_->report(OrvantServerStatus::streaming(handshake.clientHello.clientName(), display->backend()));

    // The input loop gets a plain pointer to this store, which is valid because the loop is
    // awaited within this function.
    ReceivedFileStore files(environment_.downloadsFolder(), environment_.fileLimits);
    NativeInputSession input;
    input.channel = channel_;
    input.injector = environment_.injector.get();
    input.streaming = streaming;
    input.power = environment_.power;
    input.restart = environment_.restart;
    input.pasteboard = environment_.pasteboard;
    input.files = &files;
    input.clock = environment_.clock;
    input.displayID = display->displayID();
    input.startingSequence = handshake.lastClientSequence;
    {
        // loopStop_ has two triggers, the session's own stop through this callback and
        // videoFailed(). If the token is stopped already, the callback runs at once and the loop
        // does not start on a frame. The scope removes the registration when the loop is done.
        std::stop_callback<CancelOnStop> stopWithTheSession(token, CancelOnStop{&loopStop_});
        co_await NativeControlInputLoop::run(std::move(input), loopStop_.get_token());
    }
    // The loop returns normally after either trigger, so the stored error tells them apart.
    // Rethrown, it reaches teardown() as the reason the session ended; an error thrown by the loop
    // itself has left before this.
    std::exception_ptr videoFailure;
    {
        std::lock_guard guard(failureLock_);
        videoFailure = videoFailure_;
    }
    if (videoFailure)
        std::rethrow_exception(videoFailure);

    // Only a stop ends the loop without an error; the stop already reported the status.
    co_await streaming->stop();
    // Capture works on this display, so it is closed after the stream has stopped.
    display->close();
    media->cancel();
    connection_->cancel();
    environment_.power->sessionEnded();
}

// The first error is kept and later ones are dropped. It is stored before the stop is requested,
// because streamAndControl() looks for it as soon as the loop ends.
void NativeSession::videoFailed(std::exception_ptr error) {
    {
        std::lock_guard guard(failureLock_);
        if (videoFailure_)
            return;
        videoFailure_ = std::move(error);
    }
    // Outside the lock, since request_stop() runs registered stop callbacks on the calling thread.
    loopStop_.request_stop();
}

// What the checks of one search share; the continuation hands the first candidate that binds to the
// search.
struct NativeSession::MediaSearch {
    using Found = OVAsyncThrowingStream<std::shared_ptr<MediaConnection>>;

    MediaSearch(std::shared_ptr<MediaListener::ConnectionStream> candidates, MediaSessionBinding expected,
                seconds candidateTimeout, runtime::Clock* clock, Found::Continuation found)
        : candidates(std::move(candidates))
        , expected(std::move(expected))
        , candidateTimeout(candidateTimeout)
        , clock(clock)
        , found(std::move(found)) {}

    std::shared_ptr<MediaListener::ConnectionStream> candidates;
    MediaSessionBinding expected;
    seconds candidateTimeout;
    runtime::Clock* clock;
    Found::Continuation found;

    // The candidates of each address whose bind is being checked.
    PerAddressLimit unbound{unboundMediaCandidatesPerAddress};
};

// Every candidate is checked from its arrival, beside the others: a silent one or one with a wrong token
// never holds up the one that has the session's token, and one address has at most a few checked at once.
boost::asio::awaitable<std::shared_ptr<MediaConnection>>
NativeSession::searchMedia(std::shared_ptr<MediaListener::ConnectionStream> candidates,
                           MediaSessionBinding expected, seconds candidateTimeout, runtime::Clock* clock,
                           std::stop_token token) {
    std::shared_ptr<MediaSearch::Found> found;
    MediaSearch::Found::Continuation continuation;
    // Room for one, with the oldest kept. If two candidates bind before the search takes one, the
    // first is queued and the second is turned away, which checkCandidate() sees from the result
    // of its yield and closes that connection.
    std::tie(found, continuation) = MediaSearch::Found::makeStream(BufferingPolicy::bufferingOldest(1));
    auto search = std::make_shared<MediaSearch>(std::move(candidates), std::move(expected), candidateTimeout, clock,
                                                continuation);
    const auto executor = co_await boost::asio::this_coro::executor;
    runtime::Task::Body body = std::bind_front(&NativeSession::takeCandidates, search);
    // Taking candidates is a task of its own, so this coroutine is free to wait for the first one
    // that binds.
    runtime::Task taking = runtime::Task::spawn(executor, std::move(body));
    std::optional<std::shared_ptr<MediaConnection>> bound;
    std::exception_ptr failure;
    try {
        bound = co_await found->next(token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed on success as well as on failure: the task would otherwise go on taking connections
    // from the listener's stream after this search is over. Its cancellation also ends the checks
    // still running.
    taking.cancel();
    if (failure)
        std::rethrow_exception(failure);
    // An empty result means the stream was finished without a winner, because the listener's own
    // stream ended.
    if (!bound)
        throw ServerStreamingError(ServerStreamingError::Case::mediaEndedBeforeBind);
    co_return std::move(*bound);
}

boost::asio::awaitable<void> NativeSession::takeCandidates(std::shared_ptr<MediaSearch> search,
                                                           std::stop_token token) {
    const auto executor = co_await boost::asio::this_coro::executor;
    std::vector<runtime::Task> checks;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        while (true) {
            std::optional<std::shared_ptr<MediaConnection>> next = co_await search->candidates->next(token);
            if (!next)
                break;
            std::shared_ptr<MediaConnection> candidate = std::move(*next);
            // The place is held until checkCandidate() gives it back. A candidate refused here
            // took none, so it is closed and nothing is returned for it.
            if (!search->unbound.take(candidate->peerHost())) {
                log.error("Closing a media candidate from {}: {} from there wait for their bind already",
                          candidate->peerHost(), unboundMediaCandidatesPerAddress);
                candidate->cancel();
                continue;
            }
            // Finished checks are cleared whenever a candidate is admitted, so the list does not
            // grow with every connection the search has seen.
            std::erase_if(checks, [](const runtime::Task& check) { return check.isFinished(); });
            runtime::Task::Body check = std::bind_front(&NativeSession::checkCandidate, search, std::move(candidate));
            checks.push_back(runtime::Task::spawn(executor, std::move(check)));
        }
    } catch (const runtime::CancellationError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Done for every ending, also when the listener's stream just ran out: no check may go on once
    // nobody takes new candidates.
    for (const runtime::Task& check : checks)
        check.cancel();
    // Cancelled: the search has its candidate, or is over.
    if (cancelled)
        co_return;
    // Finishing wakes the search. With an error its next() throws that; without one it gives an
    // empty result, which becomes mediaEndedBeforeBind.
    if (failure)
        search->found.finish(failure);
    else
        search->found.finish();
}

boost::asio::awaitable<void> NativeSession::checkCandidate(std::shared_ptr<MediaSearch> search,
                                                           std::shared_ptr<MediaConnection> candidate,
                                                           std::stop_token token) {
    std::function<std::exception_ptr()> onTimeout = TimeoutError{
        std::make_exception_ptr(ServerStreamingError(ServerStreamingError::Case::mediaBindTimedOut))};
    // The candidate is bound by shared pointer and kept here too, because it is needed after the
    // bind, for the yield or the cancel.
    std::function<boost::asio::awaitable<void>(std::stop_token)> bind =
        std::bind_front(&ServerMediaBindAcceptor::accept, candidate, search->expected);
    std::exception_ptr refusal;
    bool cancelled = false;
    try {
        co_await ovWithTimeout<void>(search->candidateTimeout, std::move(onTimeout), std::move(bind),
                                     token, *search->clock);
    } catch (const runtime::CancellationError&) {
        cancelled = true;
    } catch (...) {
        refusal = std::current_exception();
    }
    // Pairs with the take() in takeCandidates(). It comes before the outcome is looked at, so
    // success, refusal and cancellation all free the address's place.
    search->unbound.giveBack(candidate->peerHost());
    // A queued connection now belongs to the search and must stay open. A refused or cancelled
    // one, or one that bound but was not queued, falls through and is closed; of these, a refusal
    // alone is logged.
    if (!cancelled && !refusal &&
        search->found.yield(candidate).kind == YieldResult<std::shared_ptr<MediaConnection>>::Kind::enqueued)
        co_return;
    if (refusal)
        log.error("Discarding unrelated/invalid media candidate: {}", describeFailure(refusal));
    candidate->cancel();
}

boost::asio::awaitable<std::shared_ptr<MediaConnection>>
NativeSession::nextBoundMediaConnection(MediaSessionBinding expected, std::stop_token token) {
    // Two limits are nested here. With the default 15 and 3 seconds, a silent connection that
    // arrives at second 2 is dropped at second 5, while the search goes on for others until second
    // 15.
    std::function<std::exception_ptr()> onTimeout = TimeoutError{
        std::make_exception_ptr(ServerStreamingError(ServerStreamingError::Case::mediaConnectionTimedOut))};
    std::function<boost::asio::awaitable<std::shared_ptr<MediaConnection>>(std::stop_token)> search =
        std::bind_front(&NativeSession::searchMedia, service_->mediaListener_->connections(),
                        std::move(expected), environment_.timings.mediaCandidate, environment_.clock);
    co_return co_await ovWithTimeout<std::shared_ptr<MediaConnection>>(
        environment_.timings.mediaConnection, std::move(onTimeout), std::move(search), token,
        *environment_.clock);
}

boost::asio::awaitable<void> NativeSession::teardown(std::exception_ptr error) {
    log.error("Session ended: {}", describeFailure(error));
    // Only the session that holds the slot has its objects there.
    OrvantServerService::SessionSlot slot;
    bool heldTheSlot = false;
    {
        // Copied under the lock and used after it: stopping the stream is awaited below, and a
        // mutex must not be held across a suspension.
        std::lock_guard guard(service_->stateLock_);
        // The slot may be free or belong to another session, whose stream and display must be left
        // alone; the connection pointer tells whose it is.
        heldTheSlot = service_->slot_.active && service_->slot_.control == connection_;
        if (heldTheSlot)
            slot = service_->slot_;
    }
    // An empty member means the session ended before that stage, or does not hold the slot. The
    // stream stops first because its capture uses the display.
    if (slot.streaming)
        co_await slot.streaming->stop();
    // Done with or without the slot: it closes a display that steps() had not taken yet and makes
    // a provisioning still under way close its own.
    box_->close();
    if (slot.display)
        slot.display->close();
    if (slot.media)
        slot.media->cancel();
    connection_->cancel();
    // Every start matched by one end, before the owner hears the session is over.
    if (streamingStarted_)
        environment_.power->sessionEnded();
    // The stop itself tells of the others; while another session holds the slot, one that never did is
    // silent.
    if (service_->isStopped()) {
        if (heldTheSlot)
            service_->report(OrvantServerStatus::stopped());
        co_return;
    }
    // A viewer that hung up, or whose media connection did not come in time, puts the server back
    // to listening; other errors are shown as a failure with their text.
    const OrvantServerStatus status = isOrdinaryEnding(error)
                                          ? service_->listeningStatus()
                                          : OrvantServerStatus::failed(describeFailure(error));
    if (heldTheSlot)
        service_->report(status);
    else
        service_->reportUnlessInSession(status);
}

} // namespace orvant
