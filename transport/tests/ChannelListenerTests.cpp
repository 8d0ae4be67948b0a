#include "platform/network/testing/FakeServiceAdvertiser.h"
#include "transport/testing/TransportTestSupport.h"

namespace orvant::testing {
namespace {

template <class Case> class ChannelListenerTest : public ::testing::Test {};

using Channels = ::testing::Types<ControlCase, MediaCase>;
TYPED_TEST_SUITE(ChannelListenerTest, Channels);

TYPED_TEST(ChannelListenerTest, FullQueueCancelsTheOldestWaitingConnection) {
    auto listener = readyListener<TypeParam>();
    const std::size_t limit = TypeParam::waitingLimit;
    std::vector<std::shared_ptr<Connection>> viewers;
    // One after another, so the order of acceptance is the order of the viewers.
    for (std::size_t i = 0; i <= limit; ++i)
        viewers.push_back(rawViewer(*listener->port()));

    EXPECT_TRUE(waitForPeerClose(*viewers.front()));
    for (std::size_t i = 1; i <= limit; ++i) {
        auto host = nextConnection<TypeParam>(*listener);
        ASSERT_TRUE(host);
        // Each one the consumer gets is live and belongs to the matching viewer.
        sendRaw(*viewers[i], TypeParam::element(static_cast<std::uint32_t>(i)).encode());
        auto element = TypeParam::stream(*host)->nextBlocking();
        ASSERT_TRUE(element);
        EXPECT_EQ(TypeParam::number(*element), i);
        host->cancel();
    }
    for (auto& viewer : viewers)
        viewer->cancel();
    listener->cancel();
}

TYPED_TEST(ChannelListenerTest, PortInUseEndsReadinessWithTheFailure) {
    auto first = readyListener<TypeParam>();
    auto second = TypeParam::listen(*first->port());
    second->start();
    auto readiness = second->readiness();
    expectTransportError(
        [readiness](std::stop_token token) -> asio::awaitable<void> { co_await readiness->next(token); },
        ControlTransportError::connectionFailed("Address already in use"));
    first->cancel();
}

TYPED_TEST(ChannelListenerTest, CancelEndsBothStreamsAndTheWaitingConnections) {
    auto listener = readyListener<TypeParam>();
    auto waiting = rawViewer(*listener->port());
    listener->cancel();

    EXPECT_TRUE(waitForPeerClose(*waiting));
    std::exception_ptr error;
    EXPECT_TRUE(drain(listener->connections(), error).empty());
    EXPECT_FALSE(error);
    EXPECT_FALSE(listener->readiness()->nextBlocking());
    waiting->cancel();
}

// Waits for connections until the stream ends, holding the listener as the service's accept loop does.
template <class Case> asio::awaitable<void> acceptUntilTheEnd(std::shared_ptr<typename Case::Listener> listener) {
    try {
        while (co_await listener->connections()->next()) {
        }
    } catch (const std::exception&) {
    }
}

// A process that stops while its accept loop waits: the listener's context is shut down with the accept
// outstanding. The connection stream must end, so nothing keeps the listener alive after.
TYPED_TEST(ChannelListenerTest, AContextShutDownWhileAcceptingEndsTheStreamAndReleasesTheListener) {
    OwnContext context;
    auto listener = TypeParam::listen(0, context.io());
    const std::weak_ptr<typename TypeParam::Listener> released = listener;
    listener->start();
    run<void>([listener](std::stop_token token) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await listener->readiness()->next(token));
    });
    // By then the loop waits, with the accept out.
    spawnAndSettle(asio::make_strand(context.io().get_executor()), acceptUntilTheEnd<TypeParam>(std::move(listener)));

    context.shutDown();
    EXPECT_TRUE(released.expired());
}

TEST(ControlListenerTest, AdvertisesTheServiceOnItsRealPort) {
    auto advertiser = std::make_shared<FakeServiceAdvertiser>();
    auto listener = ControlListener::create("Studio Mac", 0, hostParameters(), advertiser);
    listener->start();
    EXPECT_TRUE(listener->readiness()->nextBlocking());

    auto entries = advertiser->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, "_orvant._tcp");
    EXPECT_EQ(entries[0].name, "Studio Mac");
    EXPECT_EQ(entries[0].port, *listener->port());
    listener->cancel();
}

} // namespace
} // namespace orvant::testing
