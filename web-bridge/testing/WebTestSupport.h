#pragma once

#include "protocol/Bytes.h"
#include "security/TLSIdentity.h"
#include "web-bridge/http/EmbeddedFiles.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <array>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvant::embedded {
// The fixture folders testing/fixtures/web-ru and web-global, built in by the tests' own embedding step.
EmbeddedFiles testWebClientFiles();
} // namespace orvant::embedded

namespace orvant::testing {

// A client frame: FIN and opcode in `firstByte`, masked with a fixed key.
Bytes maskedFrame(std::uint8_t firstByte, const Bytes& payload);

// The listening socket of a port among this process's descriptors, or -1: shutting it down makes every
// further accept fail, as a listener that dies does.
int listeningSocketOf(std::uint16_t port);

// A server identity with a small EC key, made once per process.
const TLSIdentity& webTestIdentity();

// A loopback port whose connections the kernel completes and nobody ever reads (it listens dual-stack, so
// every address of 127.0.0.0/24 reaches it): a probe to it waits for its time-out.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The most descriptors the process held, beyond those it had when the sampler was made, until stop().
class DescriptorSampler {
public:
    DescriptorSampler();
    ~DescriptorSampler();
    std::size_t stop();

private:
    static std::size_t count();

    const std::size_t baseline_;
    std::size_t most_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One server frame as a browser reads it.
struct ServerFrame {
    std::uint8_t firstByte = 0;
    Bytes payload;
};

// A blocking loopback client, TLS or plain, for driving the web server byte by byte. Every read waits at
// most `timeout`; a read that times out reports what it had.
class WebTestClient {
public:
    struct Options {
        bool tls = true;
        std::vector<std::string> applicationProtocols{"http/1.1"};
        std::uint16_t lowestVersion = 0x0303;  // TLS 1.2
        std::uint16_t highestVersion = 0x0304; // TLS 1.3
        std::string host = "127.0.0.1";
        // The loopback address to connect from (the whole of 127.0.0.0/8 is this host's), the system's
        // choice when empty: strangers of their own addresses beside a browser.
        std::string source;
    };

    explicit WebTestClient(std::uint16_t port);
    WebTestClient(std::uint16_t port, Options options);

    // Whether the TLS handshake (or the plain connect) succeeded.
    bool connected() const { return connected_; }
    std::string negotiatedProtocol();
    std::uint16_t negotiatedVersion();

    void write(const Bytes& bytes);
    void write(const std::string& text);
    // Everything until the server closes, or what came within the timeout.
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything up to and including the first `ending`, or what came until the server closed or the
    // timeout passed.
    std::string readUntil(const std::string& ending, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads what arrives within `timeout`; true when the server closed meanwhile.
    bool closesWithin(std::chrono::milliseconds timeout);
    // One server frame; none when the connection ended or nothing whole came in time.
    std::optional<ServerFrame> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends a GET upgrade with `extra` bytes behind the head in the same write, and reads the 101 head.
    std::string upgrade(const Bytes& extra = {});

    bool peerClosed() const { return ended_; }

private:
    // Reads at least one more byte into `pending_` unless the timeout passes or the peer ends. A read
    // that outlives its call stays outstanding for the next: cancelling it would break the TLS stream.
    bool readMore(std::chrono::steady_clock::time_point deadline);
    void startRead();

    boost::asio::io_context io_;
    boost::asio::ssl::context context_;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
    bool tls_;
    bool connected_ = false;
    bool ended_ = false;
    Bytes pending_;
    std::array<std::uint8_t, 65536> readBuffer_{};
    bool reading_ = false;
    bool readDone_ = false;
    std::size_t readCount_ = 0;
    boost::system::error_code readError_;
};

} // namespace orvant::testing
