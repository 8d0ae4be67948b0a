#include "transport/testing/TransportTestSupport.h"

#include <boost/asio/ip/tcp.hpp>

namespace orvant::testing {
namespace {

template <class Case> class ChannelConnectionTest : public ::testing::Test {
public:
    using Element = typename Case::Element;

protected:
    std::shared_ptr<typename Case::Listener> listener = readyListener<Case>();

    // A viewer made of this channel's own client side on `io`, ready, and the host's end of it.
    std::pair<std::shared_ptr<typename Case::Connection>, std::shared_ptr<typename Case::Connection>>
    channelPair(boost::asio::io_context& io = runtime::nextContext()) {
        auto viewer = Case::Connection::create("127.0.0.1", *listener->port(), viewerParameters(), io);
        viewer->start();
        run<void>([viewer](std::stop_token token) { return viewer->waitUntilReady(10, token); });
        return {viewer, nextConnection<Case>(*listener)};
    }

    static Connection::Bytes encoded(std::uint32_t first, std::uint32_t last) {
        Connection::Bytes bytes;
        for (std::uint32_t number = first; number <= last; ++number) {
            Connection::Bytes one = Case::element(number).encode();
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        return bytes;
    }

    static void sendAll(typename Case::Connection& connection, std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t number = first; number <= last; ++number) {
            Element element = Case::element(number);
            run<void>([&connection, element](std::stop_token) { return connection.send(element); });
        }
    }

    static std::vector<std::uint32_t> numbers(const std::vector<Element>& elements) {
        std::vector<std::uint32_t> result;
        for (const Element& element : elements)
            result.push_back(Case::number(element));
        return result;
    }

    static std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint32_t> result;
        for (std::uint32_t number = first; number <= last; ++number)
            result.push_back(number);
        return result;
    }
};

using Channels = ::testing::Types<ControlCase, MediaCase>;
TYPED_TEST_SUITE(ChannelConnectionTest, Channels);

TYPED_TEST(ChannelConnectionTest, ElementsArriveWholeWhateverTheChunking) {
    for (std::size_t chunkSize : {std::size_t{1}, std::size_t{7}, std::size_t{41}, std::size_t{100'000}}) {
        auto viewer = rawViewer(*this->listener->port());
        auto host = nextConnection<TypeParam>(*this->listener);
        ASSERT_TRUE(host);
        Connection::Bytes bytes = this->encoded(1, 3);
        for (std::size_t offset = 0; offset < bytes.size(); offset += chunkSize) {
            std::size_t end = std::min(bytes.size(), offset + chunkSize);
            sendRaw(*viewer, Connection::Bytes(bytes.begin() + offset, bytes.begin() + end));
        }
        viewer->cancel();

        std::exception_ptr error;
        auto elements = drain(TypeParam::stream(*host), error);
        ASSERT_EQ(elements.size(), 3u) << "chunks of " << chunkSize;
        for (std::uint32_t number = 1; number <= 3; ++number)
            EXPECT_EQ(elements[number - 1], TypeParam::element(number));
        EXPECT_EQ(asTransportError(error), ControlTransportError::connectionClosed());
        host->cancel();
    }
}

TYPED_TEST(ChannelConnectionTest, HostAndViewerExchangeElementsBothWays) {
    auto [viewer, host] = this->channelPair();
    // No more than the smaller buffer holds each way, since nothing reads until all are sent.
    this->sendAll(*host, 1, 3);
    this->sendAll(*viewer, 4, 6);
    auto fromHost = TypeParam::stream(*viewer);
    auto fromViewer = TypeParam::stream(*host);
    for (std::uint32_t number = 1; number <= 6; ++number) {
        auto& stream = number <= 3 ? fromHost : fromViewer;
        auto element = stream->nextBlocking();
        ASSERT_TRUE(element);
        EXPECT_EQ(*element, TypeParam::element(number));
    }
    // Readiness is single-shot: it was taken once already.
    expectTransportError(
        [viewer = viewer](std::stop_token token) { return viewer->waitUntilReady(1, token); },
        ControlTransportError::connectionClosed());
    viewer->cancel();
    host->cancel();
}

TYPED_TEST(ChannelConnectionTest, UnreadElementsOverflowAndCloseTheSocket) {
    auto viewer = rawViewer(*this->listener->port());
    auto host = nextConnection<TypeParam>(*this->listener);
    ASSERT_TRUE(host);
    const auto limit = static_cast<std::uint32_t>(TypeParam::bufferLimit);
    sendRaw(*viewer, this->encoded(1, limit + 1));

    EXPECT_TRUE(waitForPeerClose(*viewer));
    std::exception_ptr error;
    auto elements = drain(TypeParam::stream(*host), error);
    EXPECT_EQ(this->numbers(elements), this->range(2, limit + 1));
    EXPECT_EQ(asTransportError(error), ControlTransportError::receiveBufferOverflow(TypeParam::word));
}

// Waits for the channel's elements until they end, holding the channel as a session's reader does.
template <class Case> asio::awaitable<void> readUntilTheEnd(std::shared_ptr<typename Case::Connection> channel) {
    try {
        while (co_await Case::stream(*channel)->next()) {
        }
    } catch (const std::exception&) {
    }
}

// A process that stops while a session reads: its contexts are shut down with the channel's read
// outstanding and its reader waiting for the next element. Nothing may keep the channel alive after.
TYPED_TEST(ChannelConnectionTest, AContextShutDownWhileAReadIsOutstandingReleasesTheChannel) {
    OwnContext context;
    auto [viewer, host] = this->channelPair(context.io());
    const std::weak_ptr<typename TypeParam::Connection> released = viewer;
    {
        // By then the reader waits and the read is out.
        const auto queue = viewer->queue();
        spawnAndSettle(queue, readUntilTheEnd<TypeParam>(std::move(viewer)));
    }

    context.shutDown();
    EXPECT_TRUE(released.expired());
    host->cancel();
}

// A process that stops while a channel's TLS handshake is still under way (here with a peer that never
// answers it) and its reader waits for the first element. Nothing may keep the channel alive after.
TYPED_TEST(ChannelConnectionTest, AContextShutDownDuringTheTlsHandshakeReleasesTheChannel) {
    asio::io_context peerContext;
    asio::ip::tcp::acceptor silentPeer(peerContext, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    OwnContext context;
    auto viewer = TypeParam::Connection::create("127.0.0.1", silentPeer.local_endpoint().port(), viewerParameters(),
                                                context.io());
    const std::weak_ptr<typename TypeParam::Connection> released = viewer;
    viewer->start();
    // The peer has the start of the handshake: the viewer waits for its answer.
    asio::ip::tcp::socket atPeer = silentPeer.accept();
    std::array<char, 1> first{};
    atPeer.read_some(asio::buffer(first));
    {
        // By then the reader waits.
        const auto queue = viewer->queue();
        spawnAndSettle(queue, readUntilTheEnd<TypeParam>(std::move(viewer)));
    }

    context.shutDown();
    EXPECT_TRUE(released.expired());
}

template <class Case>
asio::awaitable<void> sendIgnoringTheEnd(std::shared_ptr<typename Case::Connection> channel,
                                         typename Case::Element element) {
    try {
        co_await channel->send(std::move(element));
    } catch (const std::exception&) {
    }
}

// A process that stops while a session sends to a viewer that reads nothing: the write in flight cannot
// finish (the largest element is far beyond what the sockets buffer) and a second send waits behind it.
// Both senders hold the channel; nothing may keep it alive after the shut-down.
TYPED_TEST(ChannelConnectionTest, AContextShutDownWhileSendsAreOutstandingReleasesTheChannel) {
    OwnContext context;
    auto [viewer, host] = this->channelPair(context.io());
    const std::weak_ptr<typename TypeParam::Connection> released = viewer;
    {
        // By then one is being written and the other waits behind it.
        const auto queue = viewer->queue();
        asio::co_spawn(queue, sendIgnoringTheEnd<TypeParam>(viewer, TypeParam::largest()), asio::detached);
        spawnAndSettle(queue, sendIgnoringTheEnd<TypeParam>(std::move(viewer), TypeParam::largest()));
    }

    context.shutDown();
    EXPECT_TRUE(released.expired());
    host->cancel();
}

// The start of the largest element the channel takes, the rest never sent: a stranger announcing a huge
// frame and streaming it.
template <class Case> Connection::Bytes startOfLargestElement(std::size_t byteCount) {
    static const Connection::Bytes encoded = Case::largest().encode();
    return Connection::Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(byteCount));
}

// Sends without expecting the bytes to be taken: the host may close first.
void sendUnchecked(Connection& connection, Connection::Bytes bytes) {
    connection.send(std::move(bytes), [](std::optional<NetworkError>) {});
}

TYPED_TEST(ChannelConnectionTest, AfterLoginElementsAboveThePreLoginCapArriveWhole) {
    auto viewer = rawViewer(*this->listener->port());
    auto host = nextConnection<TypeParam>(*this->listener);
    ASSERT_TRUE(host);
    sendRaw(*viewer, TypeParam::element(1).encode());
    ASSERT_TRUE(TypeParam::stream(*host)->nextBlocking());
    host->loggedIn();
    typename TypeParam::Element large = TypeParam::sized(2, 3 * TypeParam::Connection::preLoginByteLimit);
    sendRaw(*viewer, large.encode());

    auto received = TypeParam::stream(*host)->nextBlocking();
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, large);
    viewer->cancel();
    host->cancel();
}

// Strangers announcing the largest frames, waiting in the listener's queue where nobody reads what they
// send: each is closed at the cap, not after buffering whole frames.
TYPED_TEST(ChannelConnectionTest, EveryConnectionWaitingInTheQueueStopsAtThePreLoginCap) {
    constexpr std::size_t cap = TypeParam::Connection::preLoginByteLimit;
    std::vector<std::shared_ptr<Connection>> viewers;
    for (std::size_t i = 0; i < TypeParam::waitingLimit; ++i) {
        viewers.push_back(rawViewer(*this->listener->port()));
        sendUnchecked(*viewers.back(), startOfLargestElement<TypeParam>(4 * cap));
    }
    for (auto& viewer : viewers)
        EXPECT_TRUE(waitForPeerClose(*viewer));
    for (std::size_t i = 0; i < TypeParam::waitingLimit; ++i) {
        auto host = nextConnection<TypeParam>(*this->listener);
        ASSERT_TRUE(host);
        std::exception_ptr error;
        EXPECT_TRUE(drain(TypeParam::stream(*host), error).empty());
        EXPECT_EQ(asTransportError(error), ControlTransportError::receiveBufferOverflow(TypeParam::word));
        EXPECT_EQ(host->preLoginByteCount(), cap);
    }
}

TYPED_TEST(ChannelConnectionTest, GarbageEndsWithTheFramingErrorAndCloses) {
    auto viewer = rawViewer(*this->listener->port());
    auto host = nextConnection<TypeParam>(*this->listener);
    ASSERT_TRUE(host);
    sendRaw(*viewer, Connection::Bytes(64, 0xEE));

    EXPECT_TRUE(waitForPeerClose(*viewer));
    std::exception_ptr error;
    auto elements = drain(TypeParam::stream(*host), error);
    EXPECT_TRUE(elements.empty());
    auto transportError = asTransportError(error);
    ASSERT_TRUE(transportError);
    EXPECT_EQ(transportError->errorCase(), ControlTransportError::Case::framingFailed);
    EXPECT_EQ(transportError->description().rfind("invalid control byte stream: ", 0), 0u)
        << transportError->what();
}

TYPED_TEST(ChannelConnectionTest, PeerCloseDeliversBufferedElementsThenConnectionClosed) {
    auto viewer = rawViewer(*this->listener->port());
    auto host = nextConnection<TypeParam>(*this->listener);
    ASSERT_TRUE(host);
    // Two whole elements and the first three bytes of a third header.
    Connection::Bytes bytes = this->encoded(1, 3);
    bytes.resize(this->encoded(1, 2).size() + 3);
    sendRaw(*viewer, bytes);
    viewer->cancel();

    std::exception_ptr error;
    auto elements = drain(TypeParam::stream(*host), error);
    EXPECT_EQ(this->numbers(elements), this->range(1, 2));
    EXPECT_EQ(asTransportError(error), ControlTransportError::connectionClosed());
    host->cancel();
}

TYPED_TEST(ChannelConnectionTest, CancelEndsTheStreamWithoutErrorAndLaterSendsFail) {
    auto [viewer, host] = this->channelPair();
    host->cancel();
    std::exception_ptr error;
    EXPECT_TRUE(drain(TypeParam::stream(*host), error).empty());
    EXPECT_FALSE(error);

    auto element = TypeParam::element(1);
    try {
        run<void>([host = host, element](std::stop_token) { return host->send(element); });
        ADD_FAILURE() << "send after cancel succeeded";
    } catch (const ControlTransportError& sendError) {
        EXPECT_EQ(sendError.errorCase(), ControlTransportError::Case::connectionFailed);
    }
    std::exception_ptr atViewer;
    drain(TypeParam::stream(*viewer), atViewer);
    EXPECT_EQ(asTransportError(atViewer), ControlTransportError::connectionClosed());
    viewer->cancel();
}

TYPED_TEST(ChannelConnectionTest, ReleasingTheObjectClosesItsSocket) {
    auto viewer = rawViewer(*this->listener->port());
    auto host = nextConnection<TypeParam>(*this->listener);
    ASSERT_TRUE(host);
    sendRaw(*viewer, TypeParam::element(1).encode());
    EXPECT_TRUE(TypeParam::stream(*host)->nextBlocking());
    host.reset();
    EXPECT_TRUE(waitForPeerClose(*viewer));
}

TYPED_TEST(ChannelConnectionTest, CancelBeforeReadyEndsCleanly) {
    auto viewer = TypeParam::Connection::create("127.0.0.1", *this->listener->port(), viewerParameters());
    viewer->start();
    viewer->cancel();
    std::exception_ptr error;
    EXPECT_TRUE(drain(TypeParam::stream(*viewer), error).empty());
    EXPECT_FALSE(error);
    expectTransportError([viewer](std::stop_token token) { return viewer->waitUntilReady(10, token); },
                         ControlTransportError::connectionClosed());
}

// The connection became ready and its signal is buffered, unread, when cancel() comes: the wait after it
// must still hear that the channel is closed (under load, "cancel before ready" can be exactly this).
TYPED_TEST(ChannelConnectionTest, CancelAfterAnUnreadReadinessStillEndsCleanly) {
    auto viewer = TypeParam::Connection::create("127.0.0.1", *this->listener->port(), viewerParameters());
    viewer->start();
    auto host = nextConnection<TypeParam>(*this->listener);
    ASSERT_TRUE(host);
    // A send completes only after the connection reported ready, and that report is handled first.
    run<void>([viewer, element = TypeParam::element(1)](std::stop_token) { return viewer->send(element); });
    viewer->cancel();
    expectTransportError([viewer](std::stop_token token) { return viewer->waitUntilReady(10, token); },
                         ControlTransportError::connectionClosed());
    host->cancel();
}

TYPED_TEST(ChannelConnectionTest, ReadinessWaitTimesOutWhenThePeerNeverSpeaksTls) {
    boost::asio::ip::tcp::acceptor silent(runtime::nextContext(),
                                          {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto viewer =
        TypeParam::Connection::create("127.0.0.1", silent.local_endpoint().port(), viewerParameters());
    viewer->start();
    expectTransportError([viewer](std::stop_token token) { return viewer->waitUntilReady(0.3, token); },
                         ControlTransportError::connectionFailed(TypeParam::readinessTimeoutText));
    viewer->cancel();
}

TEST(ControlConnectionTest, CleanHostStringDropsTheZoneOnly) {
    struct Case {
        const char* host;
        const char* cleaned;
    };
    for (Case c : {Case{"fe80::1%en0", "fe80::1"}, Case{"%en0", "%en0"}, Case{"192.0.2.1", "192.0.2.1"},
                   Case{"host.local", "host.local"}})
        EXPECT_EQ(ControlConnection::cleanHostString(c.host), c.cleaned) << c.host;
}

TEST(ControlConnectionTest, ResolvedRemoteHostIsThePeerAddress) {
    auto listener = readyListener<ControlCase>();
    auto viewer = ControlConnection::create("localhost", *listener->port(), viewerParameters());
    viewer->start();
    run<void>([viewer](std::stop_token token) { return viewer->waitUntilReady(10, token); });
    std::string host = run<std::string>([viewer](std::stop_token) { return viewer->resolvedRemoteHost(); });
    EXPECT_TRUE(host == "127.0.0.1" || host == "::1") << host;
    viewer->cancel();
}

} // namespace
} // namespace orvant::testing
