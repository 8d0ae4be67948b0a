#pragma once

// The native viewer the native server's tests log in with, and the host password they share.

#include "protocol/MediaPacket.h"
#include "security/PasswordVerifier.h"
#include "session/ClientHandshakeCoordinator.h"
#include "session/testing/ViewerClient.h"
#include "transport/testing/NextWithin.h"
#include "transport/testing/TestHostIdentity.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace orvant::testing {

using namespace std::chrono_literals;

inline constexpr const char* hostPassword = "correct horse battery";

inline const PasswordVerifier& hostVerifier() {
    static const PasswordVerifier made =
        PasswordVerifier::create(hostPassword, ClientHandshakeCoordinator::minimumIterations);
    return made;
}

// A native viewer made of the viewer-side libraries, pinning the test host's certificate, with the tests'
// defaults; bindMedia() fails the test unless the host accepts the bind.
class Viewer : public ViewerClient {
public:
    explicit Viewer(std::uint16_t controlPort) : ViewerClient(controlPort, viewerParameters()) {}

    ClientHandshakeResult logIn(std::string password = hostPassword, std::string name = "Viewer",
                                DisplayCapabilities display = viewerDisplay(1280, 800)) {
        return ViewerClient::logIn(std::move(name), std::move(password), std::move(display));
    }

    // A media connection that sends nothing yet; the host's answer to a bind on it is not awaited.
    static std::shared_ptr<MediaConnection> mediaCandidate(std::uint16_t mediaPort) {
        return connectMedia(mediaPort, viewerParameters());
    }
    // Opens the media connection of a logged-in viewer and waits for its acceptance.
    void bindMedia(const ClientHandshakeResult& handshake) {
        openMedia(handshake);
        auto reply = nextWithin(*media->packets(), 20s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->type(), MediaPacketType::bindAccepted);
    }

    std::optional<MediaPacket> nextPacket() { return nextWithin(*media->packets(), 20s); }
};

} // namespace orvant::testing
