/*
 * Tests the bookkeeping that decides which session a relay message belongs to, without any
 * network. Two tables work together: `bindings` maps a session ID to its socket, and `active`
 * lists the sessions in progress. A message counts only if its session is in both and bound to the
 * socket it came in on. The socket type is a template parameter, so plain shared pointers take the
 * place of sockets.
 */
#include "rendezvous/RelayTaskLifecycle.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvant {
namespace {

using Socket = std::shared_ptr<int>;

// Covers both length limits, 64 and 65, and characters outside letters, digits, `_` and `-`. The
// last case passes its length explicitly, because a plain C string would stop at the zero byte and
// test the valid `a`.
TEST(RelayTaskLifecycle, SessionIDsAreOneToSixtyFourSafeCharacters) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {
        {"a", true},
        {std::string(64, 'Z'), true},
        {"abc_DEF-019", true},
        {std::string(65, 'Z'), false},
        {"", false},
        {"a.b", false},
        {"a b", false},
        {"\xC3\xA9t\xC3\xA9", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(RelayTaskLifecycle::isValidSessionID(entry.id), entry.valid) << entry.id;
}

class SessionTablesTest : public ::testing::Test {
protected:
    // Fills both tables, as a session in progress needs; tests write to one table directly to get
    // a half-bound session.
    void bind(const std::string& id, const Socket& socket) {
        bindings[id] = socket;
        active.insert(id);
    }
    std::optional<RelayTaskLifecycle::IncomingPayload> incoming(const Bytes& data, const Socket& socket,
                                                                 bool framed = true) {
        return RelayTaskLifecycle::incomingBinary(data, socket, framed, bindings, active);
    }

    // Shared pointers compare by address, so the numbers inside play no part.
    Socket first = std::make_shared<int>(1);
    Socket second = std::make_shared<int>(2);
    RelayTaskLifecycle::Bindings<Socket> bindings;
    RelayTaskLifecycle::ActiveSessions active;
};

TEST_F(SessionTablesTest, ANamedSessionMustBeActiveAndBoundToThisVerySocket) {
    bind("one", first);
    bind("two", second);
    bindings["stale"] = first; // bound but no longer active
    EXPECT_EQ(RelayTaskLifecycle::sessionID<Socket>("one", first, bindings, active), "one");
    // A wrong name gives nothing even though the socket has one active session of its own: the
    // fallback is for unnamed messages only.
    EXPECT_FALSE(RelayTaskLifecycle::sessionID<Socket>("two", first, bindings, active));
    EXPECT_FALSE(RelayTaskLifecycle::sessionID<Socket>("stale", first, bindings, active));
    EXPECT_FALSE(RelayTaskLifecycle::sessionID<Socket>("on.e", first, bindings, active));
    // Unnamed: the socket's only active session; none once it carries two.
    EXPECT_EQ(RelayTaskLifecycle::sessionID<Socket>(std::nullopt, first, bindings, active), "one");
    bind("three", first);
    EXPECT_FALSE(RelayTaskLifecycle::sessionID<Socket>(std::nullopt, first, bindings, active));
    EXPECT_FALSE(RelayTaskLifecycle::sessionID<Socket>("two", first, bindings, active));
}

TEST_F(SessionTablesTest, AFramedMessageNeedsAGoodHeadAndASessionOfItsSocket) {
    bind("abc", first);
    bind("xyz", second);
    struct Case {
        const char* name;
        Bytes data;
        // Empty when the frame must be rejected.
        std::optional<Bytes> payload;
    };
    // A frame is a length byte, the ID and at least one payload byte. In the length 65 case all 70
    // bytes are 65, the letter A, so enough valid characters follow and only the length is wrong.
    const Case cases[] = {
        {"whole frame", {3, 'a', 'b', 'c', 1, 2}, Bytes{1, 2}},
        {"one payload byte", {3, 'a', 'b', 'c', 9}, Bytes{9}},
        {"head without payload", {3, 'a', 'b', 'c'}, std::nullopt},
        {"length zero", {0, 'a', 'b', 'c', 1}, std::nullopt},
        {"length 65", Bytes(70, 65), std::nullopt},
        {"length past the end", {9, 'a', 'b', 'c', 1}, std::nullopt},
        {"another socket's session", {3, 'x', 'y', 'z', 1}, std::nullopt},
        {"unknown session", {3, 'a', 'b', 'd', 1}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& entry : cases) {
        auto found = incoming(entry.data, first);
        EXPECT_EQ(found.has_value(), entry.payload.has_value()) << entry.name;
        if (found && entry.payload) {
            EXPECT_EQ(found->sessionID, "abc") << entry.name;
            EXPECT_EQ(found->payload, *entry.payload) << entry.name;
        }
    }
}

TEST_F(SessionTablesTest, AnUnframedMessageGoesWholeToTheSocketsOnlySession) {
    bind("solo", first);
    // Without framing the leading 3 is ordinary payload and stays in the result.
    auto found = incoming({3, 'a', 'b', 'c'}, first, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sessionID, "solo");
    EXPECT_EQ(found->payload, (Bytes{3, 'a', 'b', 'c'}));
    bind("duo", first);
    // Two sessions leave the target unclear, and the second socket below has none at all.
    EXPECT_FALSE(incoming({1}, first, false));
    EXPECT_FALSE(incoming({1}, second, false));
}

TEST_F(SessionTablesTest, DetachingASocketRemovesExactlyItsSessions) {
    bind("a", first);
    bind("b", second);
    bind("c", first);
    auto detached = RelayTaskLifecycle::detachSessions(first, bindings, active);
    // Sorted because the order of the returned IDs is not part of the check.
    std::sort(detached.begin(), detached.end());
    EXPECT_EQ(detached, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(active, RelayTaskLifecycle::ActiveSessions{"b"});
    EXPECT_EQ(bindings.size(), 1u);
    // A second detach finds nothing, so a socket reported lost twice does not yield its sessions
    // twice.
    EXPECT_TRUE(RelayTaskLifecycle::detachSessions(first, bindings, active).empty());
}

} // namespace
} // namespace orvant
