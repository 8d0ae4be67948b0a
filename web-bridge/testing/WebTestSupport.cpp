/*
 * Provides the client side of web server tests through blocking calls, with helpers for
 * certificates, descriptors and ports. WebTestClient runs its own I/O context inside each call, so
 * one thread at a time may use it. Received bytes enter one buffer through readMore(), and the
 * reading methods take what they need from its front. That lets them follow one another on a
 * connection: a frame that arrives together with the upgrade answer is still there for
 * readFrame().
 */
#include "web-bridge/testing/WebTestSupport.h"

#include "platform/network/testing/TestCertificate.h"
#include "platform/runtime/Runtime.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <unistd.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

namespace orvant::testing {

namespace {
// Any four bytes serve as a mask; fixed ones make the same payload give the same frame.
constexpr std::uint8_t maskKey[4] = {0x37, 0xFA, 0x21, 0x3D};
}

Bytes maskedFrame(std::uint8_t firstByte, const Bytes& payload) {
    Bytes frame{firstByte};
    const std::size_t length = payload.size();
    // The length takes the shortest of three forms, with the high bit of the second byte saying
    // that the payload is masked. A length of 5 gives 0x85; 300 gives 0xFE, 0x01, 0x2C; above
    // 65535, the marker 127 is followed by eight bytes, highest first.
    if (length < 126) {
        frame.push_back(static_cast<std::uint8_t>(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(0x80 | 126);
        frame.push_back(static_cast<std::uint8_t>(length >> 8));
        frame.push_back(static_cast<std::uint8_t>(length));
    } else {
        frame.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(length) >> shift));
    }
    frame.insert(frame.end(), std::begin(maskKey), std::end(maskKey));
    // The mask repeats every four bytes: payload byte 5 is combined with maskKey[1].
    for (std::size_t i = 0; i < length; ++i)
        frame.push_back(payload[i] ^ maskKey[i % 4]);
    return frame;
}

// Looks through this process's descriptors, past the three standard ones, for a listening socket
// on the port. Closed numbers and descriptors that are not sockets fail getsockopt() and are
// passed over. The result still belongs to whoever opened it, so the caller must not close it as
// its own.
int listeningSocketOf(std::uint16_t port) {
    for (int fd = 3; fd < 4096; ++fd) {
        int listening = 0;
        socklen_t length = sizeof(listening);
        sockaddr_in6 address{};
        socklen_t addressLength = sizeof(address);
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
            ntohs(address.sin6_port) == port)
            return fd;
    }
    return -1;
}

// Listens but does not accept: the kernel completes the TCP connection, and the client then waits
// for an answer that does not come. Turning IPV6_V6ONLY off lets IPv4 clients reach it too.
SilentPort::SilentPort()
    : fd_(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int off = 0;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    socklen_t length = sizeof address;
    // The port is left at zero, so bind() picks a free one and getsockname() tells which.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1024) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no silent port");
    port_ = ntohs(address.sin6_port);
}

SilentPort::~SilentPort() {
    ::close(fd_);
}

// The context pool's own descriptors (an epoll, an event and a timer descriptor a context) are the
// process's, not the work's: it is started before the baseline is taken.
DescriptorSampler::DescriptorSampler()
    : baseline_((runtime::nextContext(), count()))
    , thread_([this] {
        // Samples about once a millisecond; a peak shorter than that can go unnoticed.
        while (!done_.load()) {
            most_ = std::max(most_, count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}

DescriptorSampler::~DescriptorSampler() {
    stop();
}

std::size_t DescriptorSampler::stop() {
    // May be called more than once, as the destructor does after a test's own call. The thread is
    // joined before most_ is read, so the peak is final by then. A baseline of 12 and a peak of 20
    // give 8.
    done_.store(true);
    if (thread_.joinable())
        thread_.join();
    return most_ > baseline_ ? most_ - baseline_ : 0;
}

std::size_t DescriptorSampler::count() {
    std::size_t open = 0;
    // The listing's own descriptor is counted as well, in the baseline and in each sample, so it
    // cancels out in the difference.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++open;
    return open;
}

const TLSIdentity& webTestIdentity() {
    static const TLSIdentity identity = [] {
        const TestCertificate& certificate = TestCertificate::shared();
        // Takes a further reference to each object before the raw pointers are passed on, so that
        // the shared certificate keeps its own.
        X509_up_ref(certificate.x509.get());
        EVP_PKEY_up_ref(certificate.key.get());
        return *TLSIdentity::pair(certificate.x509.get(), certificate.key.get());
    }();
    return identity;
}

WebTestClient::WebTestClient(std::uint16_t port)
    : WebTestClient(port, Options{}) {}

// Each step runs only if those before it succeeded, and a failure is kept in connected_ instead of
// thrown, so tests can expect a refused handshake. Without TLS, connected_ speaks for the TCP
// connection alone.
WebTestClient::WebTestClient(std::uint16_t port, Options options)
    : context_(boost::asio::ssl::context::tls_client)
    , stream_(io_, context_)
    , tls_(options.tls) {
    SSL* ssl = stream_.native_handle();
    // An old version is offered only at the lowest security level.
    if (options.lowestVersion < TLS1_2_VERSION)
        SSL_set_security_level(ssl, 0);
    SSL_set_min_proto_version(ssl, options.lowestVersion);
    SSL_set_max_proto_version(ssl, options.highestVersion);
    Bytes protocols;
    for (const std::string& name : options.applicationProtocols) {
        // ALPN wants each name preceded by its length in one byte: "h2" becomes 0x02, 'h', '2'. A
        // name must therefore fit in 255 bytes.
        protocols.push_back(static_cast<std::uint8_t>(name.size()));
        protocols.insert(protocols.end(), name.begin(), name.end());
    }
    if (!protocols.empty())
        SSL_set_alpn_protos(ssl, protocols.data(), static_cast<unsigned>(protocols.size()));
    boost::system::error_code error;
    // A chosen source address needs the socket opened and bound before connecting; port 0 leaves
    // the port to the kernel.
    if (!options.source.empty()) {
        stream_.lowest_layer().open(boost::asio::ip::tcp::v4(), error);
        if (!error)
            stream_.lowest_layer().bind({boost::asio::ip::make_address(options.source), 0}, error);
    }
    if (!error)
        stream_.lowest_layer().connect({boost::asio::ip::make_address(options.host), port}, error);
    if (!error && tls_)
        stream_.handshake(boost::asio::ssl::stream_base::client, error);
    connected_ = !error;
}

std::string WebTestClient::negotiatedProtocol() {
    const unsigned char* name = nullptr;
    unsigned int length = 0;
    // The name comes without a terminating null, so its length has to be used.
    SSL_get0_alpn_selected(stream_.native_handle(), &name, &length);
    return std::string(reinterpret_cast<const char*>(name), length);
}

std::uint16_t WebTestClient::negotiatedVersion() {
    return static_cast<std::uint16_t>(SSL_version(stream_.native_handle()));
}

void WebTestClient::write(const Bytes& bytes) {
    bool done = false;
    auto completion = [&done](const boost::system::error_code&, std::size_t) { done = true; };
    if (tls_)
        boost::asio::async_write(stream_, boost::asio::buffer(bytes), completion);
    else
        boost::asio::async_write(stream_.next_layer(), boost::asio::buffer(bytes), completion);
    // A context that ran out of work stays stopped until restarted, and run_one() would return at
    // once without doing anything. The loop also keeps `done` and `bytes` alive until the
    // completion has run. A write error is not reported here.
    io_.restart();
    while (!done)
        io_.run_one();
}

void WebTestClient::write(const std::string& text) {
    write(Bytes(text.begin(), text.end()));
}

void WebTestClient::startRead() {
    reading_ = true;
    readDone_ = false;
    auto completion = [this](const boost::system::error_code& error, std::size_t count) {
        readDone_ = true;
        readCount_ = count;
        readError_ = error;
    };
    if (tls_)
        stream_.async_read_some(boost::asio::buffer(readBuffer_), completion);
    else
        stream_.next_layer().async_read_some(boost::asio::buffer(readBuffer_), completion);
}

// Waits for one read and returns true only when it brought bytes. A read that misses the deadline
// stays outstanding, and the next call takes it up again; a second one would share readBuffer_
// with it.
bool WebTestClient::readMore(std::chrono::steady_clock::time_point deadline) {
    if (ended_)
        return false;
    if (!reading_)
        startRead();
    io_.restart();
    // One handler may be just a step of the TLS work, so the loop goes on until the read itself
    // completes.
    while (!readDone_ && std::chrono::steady_clock::now() < deadline)
        io_.run_one_until(deadline);
    if (!readDone_)
        return false;
    reading_ = false;
    // Bytes are kept even when an error came with them; the error then marks the end for later
    // calls.
    pending_.insert(pending_.end(), readBuffer_.begin(), readBuffer_.begin() + static_cast<long>(readCount_));
    if (readError_)
        ended_ = true;
    return readCount_ > 0;
}

std::string WebTestClient::readAll(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_ && std::chrono::steady_clock::now() < deadline)
        readMore(deadline);
    std::string text(pending_.begin(), pending_.end());
    pending_.clear();
    return text;
}

std::string WebTestClient::readUntil(const std::string& ending, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto found = std::search(pending_.begin(), pending_.end(), ending.begin(), ending.end());
        // On a timeout or at the end of the stream, everything received is returned without the
        // ending. Otherwise the rest stays: "ab\r\ncd" read until "\r\n" gives "ab\r\n" and leaves
        // "cd".
        if (found != pending_.end() || !readMore(deadline)) {
            const auto end = found == pending_.end() ? pending_.end() : found + static_cast<long>(ending.size());
            std::string text(pending_.begin(), end);
            pending_.erase(pending_.begin(), end);
            return text;
        }
    }
}

bool WebTestClient::closesWithin(std::chrono::milliseconds timeout) {
    // The answer itself is dropped, so nothing received up to here can be read afterwards.
    readAll(timeout);
    return ended_;
}

std::optional<ServerFrame> WebTestClient::readFrame(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pending_.size() >= 2) {
            std::size_t head = 2;
            // The server's frames carry no mask, so the payload follows directly after the length.
            std::uint64_t length = pending_[1] & 0x7F;
            if (length == 126 && pending_.size() >= 4) {
                length = (std::uint64_t(pending_[2]) << 8) | pending_[3];
                head = 4;
            } else if (length == 127 && pending_.size() >= 10) {
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | pending_[i];
                head = 10;
            }
            // With 126 or 127 in the second byte, a head still at 2 means the longer length has
            // not fully arrived. For 0x82, 0x7E, 0x01, 0x2C the head is 4 and the length 300, so
            // the frame is taken once 304 bytes are there.
            const bool headComplete = (pending_[1] & 0x7F) < 126 || head > 2;
            if (headComplete && pending_.size() >= head + length) {
                ServerFrame frame{pending_[0], Bytes(pending_.begin() + static_cast<long>(head),
                                                     pending_.begin() + static_cast<long>(head + length))};
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(head + length));
                return frame;
            }
        }
        // An incomplete frame stays in the buffer, where a later call can finish it.
        if (std::chrono::steady_clock::now() >= deadline || !readMore(deadline))
            return std::nullopt;
    }
}

std::string WebTestClient::upgrade(const Bytes& extra) {
    std::string head = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    Bytes request(head.begin(), head.end());
    // Extra bytes go out in the same write as the request, which lets a test send frames before it
    // has seen the answer.
    request.insert(request.end(), extra.begin(), extra.end());
    write(request);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string end = "\r\n\r\n";
    while (true) {
        auto found = std::search(pending_.begin(), pending_.end(), end.begin(), end.end());
        if (found != pending_.end()) {
            // The four bytes of the blank line belong to the answer; what follows is left for
            // readFrame().
            std::string answer(pending_.begin(), found + 4);
            pending_.erase(pending_.begin(), found + 4);
            return answer;
        }
        if (!readMore(deadline))
            return std::string(pending_.begin(), pending_.end());
    }
}

} // namespace orvant::testing
