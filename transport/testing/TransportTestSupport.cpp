/*
 * Supplies transport tests with raw TLS connections, predictable elements and listeners for the
 * control and media cases. The connection helpers turn callbacks into blocking waits on promises,
 * so they must not be called from the thread that runs those callbacks. Both listeners use the
 * shared test host identity, which rawViewer() pins.
 */
#include "transport/testing/TransportTestSupport.h"

#include "platform/network/testing/FakeServiceAdvertiser.h"
#include "platform/runtime/testing/ExpectError.h"

#include <future>
#include <unistd.h>

namespace orvant::testing {

// Runs the coroutine to its end on the calling thread's behalf and expects it to fail with exactly
// this error.
void expectTransportError(std::function<asio::awaitable<void>(std::stop_token)> body,
                          const ControlTransportError& expected) {
    expectError([&] { run<void>(std::move(body)); }, expected);
}

std::shared_ptr<Connection> rawViewer(std::uint16_t port) {
    auto connection = Connection::create(runtime::nextContext(), "127.0.0.1", port, viewerParameters());
    std::promise<bool> ready;
    auto readyFuture = ready.get_future();
    // A connection can become ready and fail later, and setting a promise twice throws, so only
    // the first outcome is passed on. Flag and promise are shared because the handler stays with
    // the connection after this function returns.
    auto once = std::make_shared<std::once_flag>();
    auto promise = std::make_shared<std::promise<bool>>(std::move(ready));
    connection->setStateHandler([once, promise](const ConnectionState& state) {
        if (state.kind == ConnectionState::Kind::ready || state.kind == ConnectionState::Kind::failed)
            std::call_once(*once, [&] { promise->set_value(state.kind == ConnectionState::Kind::ready); });
    });
    // Started only once the handler is in place, so that no state change is missed.
    connection->start();
    EXPECT_EQ(readyFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(readyFuture.get());
    return connection;
}

void sendRaw(Connection& connection, Connection::Bytes bytes) {
    std::promise<std::optional<NetworkError>> done;
    // The callback refers to a local promise, which stays alive because the next line waits for
    // the result without a time limit.
    connection.send(std::move(bytes), [&done](std::optional<NetworkError> error) { done.set_value(error); });
    EXPECT_FALSE(done.get_future().get());
}

// Drops whatever data still arrives until the stream completes or a receive fails; both count as
// closed. The ten seconds cover the whole wait, not each receive.
bool waitForPeerClose(Connection& connection) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::promise<bool> ended;
        connection.receive(1, 1 << 20,
                           [&ended](Connection::Bytes, bool isComplete, std::optional<NetworkError> error) {
                               ended.set_value(isComplete || error);
                           });
        auto future = ended.get_future();
        if (future.wait_until(deadline) != std::future_status::ready)
            return false;
        if (future.get())
            return true;
    }
    return false;
}

// Payload length and fill byte follow from the number, so a lost, swapped or damaged element shows
// in a comparison. Number 100 gives three bytes of value 100; number 97 gives an empty payload.
ControlFrame controlElement(std::uint32_t number) {
    return ControlFrame(ControlMessageType::ping, 0, number,
                        Bytes(number % 97, static_cast<std::uint8_t>(number)));
}

// Follows the same scheme with lengths up to 996: number 1000 gives three bytes of value 232,
// which is 1000 modulo 256.
MediaPacket mediaElement(std::uint32_t number) {
    return MediaPacket(MediaPacketType::videoAccessUnit, MediaPacketFlags(), 1, number, number * 1000, 16'666,
                       Bytes(number % 997, static_cast<std::uint8_t>(number)));
}

ControlFrame ControlCase::sized(std::uint32_t number, std::size_t payloadBytes) {
    return ControlFrame(ControlMessageType::ping, 0, number, Bytes(payloadBytes, 0x3C));
}

MediaPacket MediaCase::sized(std::uint32_t number, std::size_t payloadBytes) {
    return MediaPacket(MediaPacketType::videoAccessUnit, MediaPacketFlags(), 1, number, 0, 0,
                       Bytes(payloadBytes, 0x3C));
}

namespace {

// One advertiser serves every control listener made here, so its state carries over between tests
// in the same process.
std::shared_ptr<FakeServiceAdvertiser> advertiser() {
    static auto fake = std::make_shared<FakeServiceAdvertiser>();
    return fake;
}

} // namespace

std::shared_ptr<ControlListener> ControlCase::listen(std::uint16_t port, boost::asio::io_context& io) {
    return ControlListener::create("Orvant Test", port, hostParameters(), advertiser(), io);
}

std::shared_ptr<MediaListener> MediaCase::listen(std::uint16_t port, boost::asio::io_context& io) {
    return MediaListener::create(port, hostParameters(), io);
}

// A null pointer gives none and a transport error is returned. Another standard exception marks
// the test as failed and also gives none; anything not derived from std::exception passes through
// to the caller.
std::optional<ControlTransportError> asTransportError(std::exception_ptr error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ControlTransportError& transportError) {
        return transportError;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
    return std::nullopt;
}

} // namespace orvant::testing
