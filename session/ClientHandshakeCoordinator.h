#pragma once

#include "protocol/ClientHello.h"
#include "protocol/DisplayCapabilities.h"
#include "session/ClientHandshakeResult.h"
#include "session/ControlFrameIO.h"

#include <stop_token>
#include <string>

namespace orvant {

// The viewer's side of the native handshake on one fresh control channel.
class ClientHandshakeCoordinator {
public:
    // A host asking for fewer PBKDF2 iterations is refused before the password is used.
    static constexpr std::uint32_t minimumIterations = 100'000;
    static constexpr std::uint32_t nextClientSequenceAfterHandshake = 4;

    ClientHandshakeCoordinator(ClientHello clientHello, std::string password,
                               DisplayCapabilities capabilities)
        : clientHello_(std::move(clientHello))
        , password_(std::move(password))
        , capabilities_(std::move(capabilities)) {}

    const ClientHello& clientHello() const { return clientHello_; }
    const std::string& password() const { return password_; }
    const DisplayCapabilities& capabilities() const { return capabilities_; }

    // Runs the whole exchange once; a stop through `token` ends any wait with CancellationError. Never
    // closes the channel.
    boost::asio::awaitable<ClientHandshakeResult> run(ControlFrameIO& channel,
                                                      std::stop_token token = {}) const;

    // Whether the host's offer fits these capabilities: the same pixel size, a supported codec, and
    // bitrate and frame rate within the maximums.
    static bool offerMatches(const SessionOffer& offer, const DisplayCapabilities& capabilities);

private:
    ClientHello clientHello_;
    std::string password_;
    DisplayCapabilities capabilities_;
};

} // namespace orvant
