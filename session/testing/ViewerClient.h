#pragma once

#include "platform/network/NetworkParameters.h"
#include "protocol/DisplayCapabilities.h"
#include "session/ClientHandshakeResult.h"
#include "session/NetworkControlFrameIO.h"
#include "transport/ControlConnection.h"
#include "transport/MediaConnection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvant::testing {

// What a viewer tells the host of its display: one scale, H.264 only.
DisplayCapabilities viewerDisplay(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t maximumBitrateKbps = 50'000,
                                  std::uint32_t maximumFramesPerSecond = 60);

// A native viewer's side of a session, made of the viewer libraries: the control connection to the host on
// loopback, the login handshake over it, the media connection and its bind. Each step waits at most 20 s and
// throws what the step throws. Destroying it ends both connections.
class ViewerClient {
public:
    // Connects to the host's control port and waits until the channel is ready.
    ViewerClient(std::uint16_t controlPort, NetworkParameters parameters);
    ~ViewerClient();

    ViewerClient(const ViewerClient&) = delete;
    ViewerClient& operator=(const ViewerClient&) = delete;

    // Ends both connections; whoever reads them sees their streams end.
    void close();

    // The login handshake; control frames sent afterwards carry the sequence numbers that follow it.
    ClientHandshakeResult logIn(std::string name, std::string password, DisplayCapabilities display);

    // Opens the media connection the handshake names and sends its bind packet; the host's answer is the
    // first packet on `media`.
    void openMedia(const ClientHandshakeResult& handshake);

    // A ready media connection to the host's media port with nothing sent on it yet.
    static std::shared_ptr<MediaConnection> connectMedia(std::uint16_t mediaPort, const NetworkParameters& parameters);
    static void sendBind(MediaConnection& connection, const MediaSessionBinding& binding);

    // A control frame with the next sequence number, or with the one given.
    void send(ControlMessageType type, Bytes payload);
    void send(ControlMessageType type, std::uint32_t sequence, Bytes payload);

    std::shared_ptr<ControlConnection> control;
    std::shared_ptr<NetworkControlFrameIO> io;
    std::shared_ptr<MediaConnection> media;
    std::uint32_t nextSequence = 0;

private:
    NetworkParameters parameters_;
};

} // namespace orvant::testing
