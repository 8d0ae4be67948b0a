#pragma once

#include "server-core/native/OrvantServerService.h"
#include "session/NetworkControlFrameIO.h"
#include "session/ServerHandshakeCoordinator.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>

namespace orvant {

// The whole life of one viewer's control connection: the handshake (bounded as a whole, and its first
// frame on its own), the session slot once logged in, the display, the media connection's bind (candidates
// checked side by side), capture and streaming, the control-input loop, and the teardown that decides the
// status reported afterwards. Runs on the connection's context, as `task`; never throws.
class NativeSession : public std::enable_shared_from_this<NativeSession> {
public:
    // Native sessions stream at most 30 frames a second and prefer 20 Mbit/s.
    static constexpr std::uint16_t maximumFramesPerSecond = 30;
    static constexpr std::uint32_t preferredBitrateKbps = 20'000;
    static constexpr std::uint32_t videoStreamID = 1;

    // Media candidates from one address whose bind is being checked at once; more are closed on arrival.
    static constexpr int unboundMediaCandidatesPerAddress = 4;

    // `connection` is counted among its address's connections in their handshake until it logs in.
    NativeSession(std::shared_ptr<OrvantServerService> service, std::shared_ptr<ControlConnection> connection,
                  runtime::Task task);

    static boost::asio::awaitable<void> run(std::shared_ptr<NativeSession> session, std::stop_token token);

private:
    class ProvisionBox;
    struct Provision;
    struct VideoFailed;

    boost::asio::awaitable<void> steps(std::stop_token token);
    // In an optional: a value racing a deadline must have an empty state.
    static boost::asio::awaitable<std::optional<ServerHandshakeResult>>
    handshake(std::shared_ptr<NativeSession> session, ServerHandshakeCoordinator coordinator,
              std::stop_token token);
    boost::asio::awaitable<SessionReady> provision(SessionOffer offer, DisplayCapabilities capabilities,
                                                   std::stop_token token);
    boost::asio::awaitable<std::shared_ptr<MediaConnection>>
    nextBoundMediaConnection(MediaSessionBinding expected, std::stop_token token);
    static boost::asio::awaitable<std::shared_ptr<MediaConnection>>
    searchMedia(std::shared_ptr<MediaListener::ConnectionStream> candidates, MediaSessionBinding expected,
                std::chrono::seconds candidateTimeout, runtime::Clock* clock, std::stop_token token);
    struct MediaSearch;
    static boost::asio::awaitable<void> takeCandidates(std::shared_ptr<MediaSearch> search, std::stop_token token);
    static boost::asio::awaitable<void> checkCandidate(std::shared_ptr<MediaSearch> search,
                                                       std::shared_ptr<MediaConnection> candidate,
                                                       std::stop_token token);
    void endPreLogin();
    boost::asio::awaitable<void> streamAndControl(const ServerHandshakeResult& handshake,
                                                  std::shared_ptr<ProvisionedDisplay> display,
                                                  std::shared_ptr<MediaConnection> media,
                                                  std::stop_token token);
    boost::asio::awaitable<void> teardown(std::exception_ptr error);
    void videoFailed(std::exception_ptr error);

    std::shared_ptr<OrvantServerService> service_;
    const NativeServerEnvironment& environment_;
    std::shared_ptr<ControlConnection> connection_;
    runtime::Task task_;
    std::atomic<bool> countedPreLogin_ = true;
    std::shared_ptr<NetworkControlFrameIO> channel_;
    std::shared_ptr<ProvisionBox> box_;
    bool streamingStarted_ = false;

    // The video's failure ends the control loop, and with it the session, with that error.
    std::stop_source loopStop_;
    std::mutex failureLock_;
    std::exception_ptr videoFailure_;
};

} // namespace orvant
