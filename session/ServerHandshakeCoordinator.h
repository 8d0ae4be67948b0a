#pragma once

#include "protocol/ServerHello.h"
#include "protocol/ServerQualityPolicy.h"
#include "security/PasswordVerifier.h"
#include "session/ControlFrameIO.h"
#include "session/LoginAttemptGate.h"
#include "session/ServerHandshakeResult.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace orvant {

// The host's side of the native handshake on one fresh control channel: hello, one password try,
// capabilities, offer, and the session-ready message the provisioning callback builds.
class ServerHandshakeCoordinator {
public:
    // Brings the display into being for the accepted offer; called at most once per run, from its task.
    using Provision = std::function<boost::asio::awaitable<SessionReady>(SessionOffer, DisplayCapabilities)>;

    static constexpr std::uint32_t rejectedRetryAfterMilliseconds = 2000;
    static constexpr std::uint32_t nextServerSequenceAfterHandshake = 5;

    // With a gate, its lock-out is asked before the password is checked and told the outcome.
    ServerHandshakeCoordinator(ServerHello serverHello, PasswordVerifier passwordVerifier,
                               ServerQualityPolicy qualityPolicy,
                               std::shared_ptr<LoginAttemptGate> loginGate = nullptr)
        : serverHello_(std::move(serverHello))
        , passwordVerifier_(std::move(passwordVerifier))
        , qualityPolicy_(qualityPolicy)
        , loginGate_(std::move(loginGate)) {}

    const ServerHello& serverHello() const { return serverHello_; }
    const PasswordVerifier& passwordVerifier() const { return passwordVerifier_; }
    const ServerQualityPolicy& qualityPolicy() const { return qualityPolicy_; }
    const std::shared_ptr<LoginAttemptGate>& loginGate() const { return loginGate_; }

    // Runs the whole exchange once. Sets no deadline of its own: a stop through `token` ends any wait
    // with CancellationError. Never closes the channel.
    boost::asio::awaitable<ServerHandshakeResult> run(ControlFrameIO& channel, Provision provision,
                                                      std::stop_token token = {}) const;

private:
    ServerHello serverHello_;
    PasswordVerifier passwordVerifier_;
    ServerQualityPolicy qualityPolicy_;
    std::shared_ptr<LoginAttemptGate> loginGate_;
};

} // namespace orvant
