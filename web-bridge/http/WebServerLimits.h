#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace orvant {

// Every bound the web server keeps on what a stranger or a browser may send it or make it hold: sizes,
// deadlines, backlogs and connection counts, in one value checked as it is made.
class WebServerLimits {
public:
    struct Bounds {
        // The request head and its body must have arrived this long after the connection was accepted
        // (the TLS handshake included); otherwise the connection closes without an answer.
        std::chrono::milliseconds requestDeadline{10'000};
        // How long an answered connection stays open for its peer to read the answer.
        std::chrono::milliseconds answerLinger{4'000};
        // A write that takes no byte for this long ends the connection: a browser that stops reading
        // never holds it, or what waits to be sent to it, for ever.
        std::chrono::milliseconds writeStallTimeout{10'000};
        // Connections not logged in, at once: waiting for or being answered, lingering, upgraded ones
        // before their login. When they are all taken, a new connection closes the oldest idle one
        // (waiting for its request, lingering, or upgraded and not logging in); with none idle it is
        // closed as it is accepted. Logged-in connections do not count, and no connection that is being
        // answered or logging in is ever closed to make room.
        std::size_t maximumConnections = 256;
        // The same per source address, so one or two addresses cannot take every place: a new connection
        // beyond it closes the address's own oldest idle one.
        std::size_t maximumConnectionsPerAddress = 32;
        // A buffer of this many bytes without the end of a request head is still waited on; one more
        // is refused.
        std::size_t maximumHeadBytes = 16384;
        // A request body (by its Content-Length) larger than this closes the connection without an answer.
        std::size_t maximumBodyBytes = 1024 * 1024;
        // The largest payload a WebSocket frame may declare and a fragmented message may gather once its
        // session has logged in: 32 MiB.
        std::uint64_t maximumPayloadBytes = 0x2000000;
        // The same before the login, at most the one above: a larger frame or message ends the session.
        std::uint64_t preLoginPayloadBytes = 64 * 1024;
        // Messages the reader lets wait unread before it stops reading the socket.
        std::int64_t incomingBacklogMessages = 128;
        // Unsent bytes behind which a close frame is not queued (its viewer has stopped reading).
        std::size_t closeBacklogBytes = 1024 * 1024;
    };

    // A control frame (ping, pong, close) carries at most this much (RFC 6455 5.5); a larger one is
    // refused whatever the other limits.
    static constexpr std::uint64_t maximumControlPayloadBytes = 125;

    constexpr WebServerLimits()
        : WebServerLimits(Bounds{}) {}
    // Throws std::invalid_argument when a bound is zero or negative, or the payload before the login is
    // above the one after it.
    constexpr explicit WebServerLimits(Bounds bounds)
        : bounds_(bounds) {
        using std::chrono::milliseconds;
        if (bounds.requestDeadline <= milliseconds::zero() || bounds.answerLinger <= milliseconds::zero() ||
            bounds.writeStallTimeout <= milliseconds::zero())
            throw std::invalid_argument("web server deadlines must be positive");
        if (bounds.maximumConnections == 0 || bounds.maximumConnectionsPerAddress == 0)
            throw std::invalid_argument("web server connection caps must be positive");
        if (bounds.maximumHeadBytes == 0 || bounds.maximumPayloadBytes == 0 || bounds.preLoginPayloadBytes == 0 ||
            bounds.preLoginPayloadBytes > bounds.maximumPayloadBytes)
            throw std::invalid_argument("web server size caps must be positive, before the login within the cap");
        if (bounds.incomingBacklogMessages <= 0 || bounds.closeBacklogBytes == 0)
            throw std::invalid_argument("web server backlogs must be positive");
    }

    constexpr std::chrono::milliseconds requestDeadline() const { return bounds_.requestDeadline; }
    constexpr std::chrono::milliseconds answerLinger() const { return bounds_.answerLinger; }
    constexpr std::chrono::milliseconds writeStallTimeout() const { return bounds_.writeStallTimeout; }
    constexpr std::size_t maximumConnections() const { return bounds_.maximumConnections; }
    constexpr std::size_t maximumConnectionsPerAddress() const { return bounds_.maximumConnectionsPerAddress; }
    constexpr std::size_t maximumHeadBytes() const { return bounds_.maximumHeadBytes; }
    constexpr std::size_t maximumBodyBytes() const { return bounds_.maximumBodyBytes; }
    constexpr std::uint64_t maximumPayloadBytes() const { return bounds_.maximumPayloadBytes; }
    constexpr std::uint64_t preLoginPayloadBytes() const { return bounds_.preLoginPayloadBytes; }
    constexpr std::int64_t incomingBacklogMessages() const { return bounds_.incomingBacklogMessages; }
    constexpr std::size_t closeBacklogBytes() const { return bounds_.closeBacklogBytes; }
    // What a channel may receive in one frame or message, by whether its session has logged in.
    constexpr std::uint64_t payloadBytesFor(bool authenticated) const {
        return authenticated ? bounds_.maximumPayloadBytes : bounds_.preLoginPayloadBytes;
    }

private:
    Bounds bounds_;
};

} // namespace orvant
