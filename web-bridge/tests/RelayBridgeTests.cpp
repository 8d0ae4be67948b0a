/*
 * Drives the bridge that turns the sessions of a relay into virtual WebSocket channels, in both
 * directions. The tests call the bridge's callbacks in the relay's place: an accepted session
 * appears in served as a channel whose incoming stream yields the relayed messages, and what is
 * sent on that channel lands in sent with its session ID. onIncomingConnect() has to come first,
 * because messages for an unknown ID are dropped. Limits on unread messages and bytes are covered
 * too, as is the end of a session from either side.
 */
#include "platform/runtime/RunBlocking.h"
#include "web-bridge/RelayBridge.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace orvant {
namespace {

// A relay that records what the bridge sends, and the sessions it was asked to serve.
class RelayBridgeTest : public ::testing::Test {
protected:
    // One record for the three ways of sending: either text or data is filled, and info is set for
    // fast binary sends alone.
    struct Sent {
        std::string sessionID;
        std::string text;
        Bytes data;
        std::optional<WebSocketFrameInfo> info;
    };

    std::mutex lock;
    std::vector<Sent> sent;
    std::vector<std::shared_ptr<WebSocketChannel>> served;
    bool allowConnect = true;

    // Declared after the members the relay's lambdas use, so those exist before the bridge does
    // and are destroyed after it.
    std::shared_ptr<RelayBridge> bridge = RelayBridge::create(dependencies());

    RelayBridge::Dependencies dependencies() {
        RelayBridge::Relay relay;
        relay.sendText = [this](const std::string& text, const std::string& sid) {
            std::lock_guard guard(lock);
            sent.push_back({sid, text, {}, std::nullopt});
        };
        relay.sendData = [this](ByteView data, const std::string& sid) {
            std::lock_guard guard(lock);
            sent.push_back({sid, {}, Bytes(data.begin(), data.end()), std::nullopt});
        };
        relay.sendFastData = [this](ByteView data, const std::string& sid, WebSocketFrameInfo info) {
            std::lock_guard guard(lock);
            sent.push_back({sid, {}, Bytes(data.begin(), data.end()), info});
        };
        // A count that differs by ID shows whether the bridge asks about the channel's own
        // session.
        relay.inFlightSends = [](const std::string& sid) {
            return sid == "s1" ? 3 : 0;
        };
        return {relay,
                [this] {
                    return allowConnect;
                },
                [this](std::shared_ptr<WebSocketChannel> channel) {
                    served.push_back(std::move(channel));
                }};
    }

    // Blocks until a message is there or the stream has ended, which gives nullopt. Call it where
    // one of the two is certain, or the test hangs.
    std::optional<WebSocketMessage> nextOf(WebSocketChannel& channel) {
        std::function<asio::awaitable<std::optional<WebSocketMessage>>(std::stop_token)> next =
            [&channel](std::stop_token token) {
                return channel.incoming()->next(token);
            };
        return runtime::runBlocking(std::move(next));
    }
};

TEST_F(RelayBridgeTest, ARelaySessionBecomesAVirtualChannelBoundToItsID) {
    auto callbacks = bridge->callbacks();
    callbacks.onIncomingConnect("s1", "client");
    ASSERT_EQ(served.size(), 1u);
    auto& channel = *served[0];
    EXPECT_TRUE(channel.isVirtual());

    EXPECT_EQ(callbacks.onSessionText("{\"type\":\"auth\"}", "s1"), RelayDelivery::accepted);
    EXPECT_EQ(callbacks.onSessionBinary(Bytes{1, 2, 3}, "s1"), RelayDelivery::accepted);
    // Must leave no trace: the next two messages of the channel are the auth text and the three
    // bytes.
    callbacks.onSessionText("lost", "unknown");
    EXPECT_EQ(nextOf(channel)->string(), "{\"type\":\"auth\"}");
    EXPECT_EQ(nextOf(channel)->payload(), (Bytes{1, 2, 3}));

    // Text, fast binary and awaited binary go out through the channel's different send calls, and
    // the relay has to see them in this order.
    channel.sendFast(std::string("{\"type\":\"sessionReady\"}"));
    channel.sendFast(Bytes{9, 9}, WebSocketFrameInfo{0x02, true});
    std::function<asio::awaitable<void>(std::stop_token)> send = [&channel](std::stop_token) {
        return channel.send(Bytes{7});
    };
    runtime::runBlocking(std::move(send));
    EXPECT_EQ(channel.currentInFlightSends(), 3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, "{\"type\":\"sessionReady\"}");
    EXPECT_EQ(sent[1].data, (Bytes{9, 9}));
    ASSERT_TRUE(sent[1].info);
    EXPECT_EQ(sent[1].info->tag, 0x02);
    EXPECT_TRUE(sent[1].info->isKeyFrame);
    EXPECT_EQ(sent[2].data, Bytes{7});
    for (const auto& message : sent) {
        EXPECT_EQ(message.sessionID, "s1");
    }

    channel.close("timeout");
    // A close from the host's side tells the relay the reason and removes the session, with no
    // callback from the relay needed.
    EXPECT_EQ(sent.back().text, "{\"type\":\"disconnect\",\"session_id\":\"s1\",\"reason\":\"timeout\"}");
    EXPECT_EQ(bridge->sessionCount(), 0u);
    // After the close further messages for the session are dropped.
    callbacks.onSessionText("late", "s1");
    EXPECT_EQ(nextOf(channel), std::nullopt);
}

TEST_F(RelayBridgeTest, WithConnectionByIDOffASessionGetsOnlyTheDisabledDisconnect) {
    // The bridge asks for this when a session connects, so it can be switched off after the bridge
    // was built.
    allowConnect = false;
    bridge->callbacks().onIncomingConnect("s2", "client");
    EXPECT_TRUE(served.empty());
    EXPECT_EQ(bridge->sessionCount(), 0u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "{\"type\":\"disconnect\",\"session_id\":\"s2\",\"reason\":\"disabled\"}");
}

TEST_F(RelayBridgeTest, AnOverfullIncomingStreamEndsTheSession) {
    auto callbacks = bridge->callbacks();
    callbacks.onIncomingConnect("s3", "client");
    // Nothing reads the channel, so the messages pile up. Exactly the limit fits, and the next one
    // is refused.
    for (int i = 0; i < RelayBridge::incomingMessageLimit; ++i) {
        ASSERT_EQ(callbacks.onSessionText("x", "s3"), RelayDelivery::accepted);
    }
    EXPECT_EQ(callbacks.onSessionText("x", "s3"), RelayDelivery::overflow);
}

TEST_F(RelayBridgeTest, MoreThanSixteenMebibytesUnreadEndTheSessionWhatWasReadNoLongerCounts) {
    auto callbacks = bridge->callbacks();
    callbacks.onIncomingConnect("s5", "client");
    // Four quarters fill the 16 MiB exactly and are accepted, so the limit itself is still
    // allowed. Reading one leaves 12 MiB, the fifth brings it back to 16, and one byte of text
    // then overflows: text and binary share the same budget.
    const Bytes quarter(RelayBridge::incomingByteLimit / 4, 0x5A);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(callbacks.onSessionBinary(quarter, "s5"), RelayDelivery::accepted);
    }
    // Once the host has read one, another fits; a single byte more than the limit does not.
    EXPECT_EQ(nextOf(*served[0])->payload().size(), quarter.size());
    EXPECT_EQ(callbacks.onSessionBinary(quarter, "s5"), RelayDelivery::accepted);
    EXPECT_EQ(callbacks.onSessionText("x", "s5"), RelayDelivery::overflow);
}

TEST_F(RelayBridgeTest, TheRelaysEndOfASessionFinishesItsStream) {
    auto callbacks = bridge->callbacks();
    callbacks.onIncomingConnect("a", "client");
    callbacks.onSessionText("last", "a");
    // Ending a session twice must do no harm. What was already buffered is kept: "last" is still
    // read, and the end of the stream comes after it.
    callbacks.onSessionEnd("a");
    callbacks.onSessionEnd("a");
    EXPECT_EQ(bridge->sessionCount(), 0u);
    EXPECT_EQ(nextOf(*served[0])->string(), "last");
    EXPECT_EQ(nextOf(*served[0]), std::nullopt);
}

TEST_F(RelayBridgeTest, AChannelClosedAfterTheBridgeIsGoneStillSaysGoodbye) {
    bridge->callbacks().onIncomingConnect("s4", "client");
    // served still owns the channel when the bridge is gone, so closing it has to reach the relay
    // without the bridge's help.
    bridge.reset();
    served[0]->close("server_disconnect_all");
    EXPECT_EQ(sent.back().text, "{\"type\":\"disconnect\",\"session_id\":\"s4\",\"reason\":\"server_disconnect_all\"}");
}

} // namespace
} // namespace orvant
