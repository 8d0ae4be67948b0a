/*
 * Lets a test act as a viewer with ordinary blocking calls, by running each network coroutine to
 * its end before returning. The order matters: the constructor brings up the control channel,
 * `logIn` runs on it, and `openMedia` needs the port and binding from the login's result.
 * `nextSequence` ties the login to later sends on the same channel.
 */
#include "session/testing/ViewerClient.h"

#include "platform/runtime/RunBlocking.h"
#include "session/ClientHandshakeCoordinator.h"

#include <chrono>
#include <functional>

namespace orvant::testing {
namespace {

template <class T> T run(std::function<asio::awaitable<T>(std::stop_token)> body) {
    return runtime::runBlocking<T>(std::move(body), std::chrono::seconds(20));
}

// Works for control and media connections alike. The captured pointer keeps the connection alive
// during the wait.
template <class Connection> void waitUntilReady(const std::shared_ptr<Connection>& connection) {
    run<void>([connection](std::stop_token token) { return connection->waitUntilReady(10, token); });
}

} // namespace

DisplayCapabilities viewerDisplay(std::uint32_t width, std::uint32_t height, std::uint32_t maximumBitrateKbps,
                                  std::uint32_t maximumFramesPerSecond) {
    DisplayCapabilities made;
    made.pixelWidth = width;
    made.pixelHeight = height;
    made.scaleNumerator = 1;
    made.scaleDenominator = 1;
    // In thousandths of a hertz, so 60 Hz, whatever frame rate the caller allows.
    made.refreshMilliHz = 60'000;
    made.supportedCodecs = {VideoCodec::h264};
    made.maximumBitrateKbps = maximumBitrateKbps;
    made.maximumFramesPerSecond = maximumFramesPerSecond;
    return made;
}

ViewerClient::ViewerClient(std::uint16_t controlPort, NetworkParameters parameters)
    : parameters_(std::move(parameters)) {
    control = ControlConnection::create("127.0.0.1", controlPort, parameters_);
    control->start();
    waitUntilReady(control);
    // Made last, so the channel wraps a connection that is already up.
    io = std::make_shared<NetworkControlFrameIO>(control);
}

ViewerClient::~ViewerClient() {
    close();
}

void ViewerClient::close() {
    control->cancel();
    // Null until `openMedia`. The destructor comes here again after an explicit `close`.
    if (media)
        media->cancel();
}

ClientHandshakeResult ViewerClient::logIn(std::string name, std::string password, DisplayCapabilities display) {
    ClientHandshakeCoordinator coordinator(ClientHello(std::move(name), std::nullopt), std::move(password),
                                           std::move(display));
    auto channel = io;
    ClientHandshakeResult result = run<ClientHandshakeResult>(
        [coordinator, channel](std::stop_token token) { return coordinator.run(*channel, token); });
    // Reached only on success. The handshake used 0 to 3, so the next frame carries 4.
    nextSequence = result.nextClientSequence;
    return result;
}

void ViewerClient::openMedia(const ClientHandshakeResult& handshake) {
    media = connectMedia(handshake.ready.mediaPort(), parameters_);
    sendBind(*media, handshake.ready.mediaBinding());
}

// Leaves `media` alone, so a test can hold further connections beside it.
std::shared_ptr<MediaConnection> ViewerClient::connectMedia(std::uint16_t mediaPort,
                                                            const NetworkParameters& parameters) {
    auto connection = MediaConnection::create("127.0.0.1", mediaPort, parameters);
    connection->start();
    waitUntilReady(connection);
    return connection;
}

void ViewerClient::sendBind(MediaConnection& connection, const MediaSessionBinding& binding) {
    MediaPacket bind = binding.packet(0);
    // Capturing the connection by reference works because the call blocks until the send has
    // ended.
    run<void>([&connection, bind](std::stop_token) { return connection.send(bind); });
}

void ViewerClient::send(ControlMessageType type, Bytes payload) {
    // The number is used up even if the send throws.
    send(type, nextSequence++, std::move(payload));
}

// Leaves `nextSequence` untouched, so a test can repeat or skip a number on purpose.
void ViewerClient::send(ControlMessageType type, std::uint32_t sequence, Bytes payload) {
    ControlFrame frame(type, 0, sequence, std::move(payload));
    auto channel = io;
    run<void>([channel, frame](std::stop_token) { return channel->send(frame); });
}

} // namespace orvant::testing
