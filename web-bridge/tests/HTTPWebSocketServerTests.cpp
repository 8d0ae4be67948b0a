/*
 * Starts real servers on loopback and talks to them with a TLS test client, from the handshake
 * through plain requests to upgraded WebSocket sessions. A session recorder stands behind the
 * upgrade: it lists what the handler received and hands out the channels, numbered in the order
 * the sessions began. Tests of deadlines and stalls move a fake clock on the server's side, while
 * closesWithin and the polling loops wait in real time because sockets and threads need it. A
 * closed connection with nothing to read is how a refusal shows itself.
 */
#include "platform/runtime/testing/FakeClock.h"
#include "web-bridge/http/HTTPHeadReader.h"
#include "web-bridge/http/HTTPServerError.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <fstream>
#include <sys/socket.h>
#include <openssl/ssl.h>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;

const std::string probeRequest = "GET /api/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A file that cannot be opened reads as an empty string, so a missing log fails the comparison
// instead of throwing.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using HTTPWebSocketServerTest = WebServerTest;

TEST_F(HTTPWebSocketServerTest, SpeaksTls12And13WithHttp11AndNothingOlder) {
    auto server = startServer();
    struct Case {
        std::uint16_t version;
        bool accepted;
    };
    for (Case c : {Case{TLS1_2_VERSION, true}, Case{TLS1_3_VERSION, true}, Case{TLS1_1_VERSION, false}}) {
        WebTestClient::Options options;
        // Pinning both ends to one version makes the handshake succeed or fail on that version
        // alone.
        options.lowestVersion = options.highestVersion = c.version;
        // h2 is offered first, so getting http/1.1 shows the server's choice and not the client's
        // preference.
        options.applicationProtocols = {"h2", "http/1.1"};
        WebTestClient client(server->port(), options);
        EXPECT_EQ(client.connected(), c.accepted) << std::hex << c.version;
        if (c.accepted) {
            EXPECT_EQ(client.negotiatedVersion(), c.version);
            EXPECT_EQ(client.negotiatedProtocol(), "http/1.1");
        }
    }
    EXPECT_TRUE(server->isTLS());
}

TEST_F(HTTPWebSocketServerTest, AHeadWaitsUpToItsLimitAndOneByteMoreEndsTheConnectionUnanswered) {
    auto server = startServer();
    WebTestClient client(server->port());
    std::string head = "GET / HTTP/1.1\r\nX-Fill: ";
    // Fills the head up to the limit without its closing blank line, so the server still has to
    // wait for more.
    head += std::string(WebServerLimits().maximumHeadBytes() - head.size(), 'a');
    ASSERT_EQ(head.size(), 16384u);
    client.write(head);
    EXPECT_FALSE(client.closesWithin(300ms));
    client.write(std::string("a"));
    EXPECT_TRUE(client.closesWithin(10s));
    EXPECT_EQ(client.readAll(), "");
}

TEST_F(HTTPWebSocketServerTest, AHeadSplitAcrossWritesIsAssembled) {
    auto server = startServer();
    WebTestClient client(server->port());
    // The cuts fall inside the path, inside a header name and one byte before the end of the blank
    // line.
    for (const char* part : {"GET /api/pro", "be HTTP/1.1\r\nHo", "st: 127.0.0.1\r\n\r"}) {
        client.write(std::string(part));
        EXPECT_FALSE(client.closesWithin(30ms));
    }
    client.write(std::string("\n"));
    EXPECT_TRUE(client.readAll().starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json"));
}

TEST_F(HTTPWebSocketServerTest, APostBodyThatComesInALaterWriteIsRoutedWithIt) {
    auto config = configuration();
    // Kept because config is moved into the server, and the log's path is needed at the end.
    auto log = config.clientLog;
    auto server = startServer(std::move(config));
    WebTestClient client(server->port());
    client.write(std::string("POST /log HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n"));
    // The head is complete, but the server holds the request until the announced ten bytes are
    // there.
    EXPECT_FALSE(client.closesWithin(50ms));
    // "late " and "body!" are five bytes each, which makes exactly the announced ten.
    client.write(std::string("late "));
    client.write(std::string("body!"));
    client.write(std::string("X")); // beyond the announced length: not part of the body
    EXPECT_TRUE(client.readAll().ends_with("\r\n\r\nOK"));
    EXPECT_TRUE(readFile(log->file()).ends_with("] late body!\n")) << readFile(log->file());
}

TEST_F(HTTPWebSocketServerTest, RequestsOutsideTheLimitsCloseWithoutAnAnswer) {
    auto clock = std::make_shared<runtime::testing::FakeClock>();
    auto config = configuration();
    // With a fake clock the request deadline passes when the test says so.
    config.clock = clock;
    config.limits = WebServerLimits({.maximumBodyBytes = 100});
    auto server = startServer(std::move(config));
    struct Case {
        const char* name;
        std::string request;
        // True where the server can only wait for more bytes; false where what was sent is enough
        // to refuse.
        bool waitsForTheDeadline;
    };
    const Case cases[] = {
        {"nothing sent", "", true},
        {"a head never finished", "GET / HTTP/1.1\r\nHost: x\r\n", true},
        {"a body never finished", "POST /log HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true},
        {"a body over the cap", "POST /log HTTP/1.1\r\nContent-Length: 101\r\n\r\n", false},
        {"an unreadable length", "POST /log HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", false},
        {"a request line of one piece", "GET\r\n\r\n", false},
        {"a head that is not UTF-8", "GET /\xff HTTP/1.1\r\n\r\n", false},
        {"a target with a control character", "GET /a\x01 HTTP/1.1\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        WebTestClient client(server->port());
        ASSERT_TRUE(client.connected()) << c.name;
        client.write(c.request);
        bool closed = false;
        if (c.waitsForTheDeadline) {
            EXPECT_FALSE(client.closesWithin(50ms)) << c.name;
            // Just short of the deadline nothing happens; at it the connection goes. The deadline counts from
            // the accept, which this thread cannot see, so time moves in steps until it has passed.
            clock->advance(9s);
            EXPECT_FALSE(client.closesWithin(20ms)) << c.name;
            // The 1000 steps merely bound a broken run; the loop normally stops soon after the
            // deadline has passed.
            for (int step = 0; step < 1000 && !closed; ++step) {
                clock->advance(1s);
                closed = client.closesWithin(20ms);
            }
        } else {
            // The clock does not move while this connection is open, so it is the request itself
            // that ends it, not the deadline.
            closed = client.closesWithin(10s);
        }
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(client.readAll(), "") << c.name;
    }
}

TEST_F(HTTPWebSocketServerTest, AtTheCapANewConnectionClosesTheOldestIdleOneAndNoLoginGivesWay) {
    auto config = configuration();
    config.limits = WebServerLimits({.maximumConnections = 2});
    auto server = startServer(std::move(config));
    // Held by pointer so that the second client can be dropped halfway through the test.
    auto first = std::make_unique<WebTestClient>(server->port());
    auto second = std::make_unique<WebTestClient>(server->port());
    ASSERT_TRUE(first->connected() && second->connected());
    WebTestClient third(server->port());
    ASSERT_TRUE(third.connected());
    EXPECT_TRUE(first->closesWithin(10s));
    EXPECT_FALSE(second->closesWithin(50ms));
    third.write(probeRequest);
    EXPECT_TRUE(third.readAll().starts_with("HTTP/1.1 200 OK"));
    second.reset();
    // The next part needs both slots free, and the server notices closed connections on its own
    // threads. The wait is bounded at about ten seconds.
    for (int wait = 0; wait < 10'000 && server->activeConnectionCount() > 0; ++wait)
        std::this_thread::sleep_for(1ms);

    // Two sessions checking a login are not idle: a third connection finds no room.
    WebTestClient a(server->port());
    WebTestClient b(server->port());
    a.upgrade();
    b.upgrade();
    // Index 1 is the second session; both must exist before they are marked.
    ASSERT_TRUE(sessions->waitForChannel(1));
    sessions->waitForChannel(0)->markLoggingIn();
    sessions->waitForChannel(1)->markLoggingIn();
    // Both slots are held by sessions that may not be closed for a newcomer, so here the newcomer
    // is the one refused.
    EXPECT_FALSE(WebTestClient(server->port()).connected());
    // Once one has logged in it no longer counts.
    sessions->waitForChannel(0)->markAuthenticated();
    WebTestClient admitted(server->port());
    EXPECT_TRUE(admitted.connected());
    // The first session left the count by logging in, so the new client was admitted without
    // closing either of them.
    EXPECT_FALSE(a.closesWithin(50ms));
    EXPECT_FALSE(b.closesWithin(50ms));
}

TEST_F(HTTPWebSocketServerTest, AnAddressAtItsShareClosesOnlyItsOwnOldestIdleConnection) {
    auto config = configuration();
    config.limits = WebServerLimits({.maximumConnectionsPerAddress = 2});
    auto server = startServer(std::move(config));
    auto from = [](const char* address) {
        WebTestClient::Options options;
        options.source = address;
        return options;
    };
    WebTestClient oldest(server->port(), from("127.0.0.2"));
    WebTestClient other(server->port(), from("127.0.0.3"));
    WebTestClient second(server->port(), from("127.0.0.2"));
    WebTestClient third(server->port(), from("127.0.0.2"));
    ASSERT_TRUE(third.connected());
    EXPECT_TRUE(oldest.closesWithin(10s));
    EXPECT_FALSE(other.closesWithin(50ms));
    EXPECT_FALSE(second.closesWithin(50ms));
    third.write(probeRequest);
    EXPECT_TRUE(third.readAll().starts_with("HTTP/1.1 200 OK"));
}

TEST_F(HTTPWebSocketServerTest, ASecondRequestOnTheSameConnectionGetsNoAnswer) {
    auto server = startServer();
    WebTestClient client(server->port());
    // Both requests go out in one write, so the second is already there when the first is
    // answered.
    client.write(probeRequest + probeRequest);
    std::string answer = client.readAll();
    EXPECT_EQ(answer.find("HTTP/1.1 200 OK"), 0u);
    // Searching from position 1 skips the first status line and would find a second one.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos);
}

TEST_F(HTTPWebSocketServerTest, FramesSentWithTheUpgradeComeFirstThenTheRestInOrder) {
    auto server = startServer();
    WebTestClient client(server->port());
    // 0x81 is a complete text frame and 0x82 a complete binary one.
    Bytes first = maskedFrame(0x81, Bytes{'o', 'n', 'e'});
    Bytes second = maskedFrame(0x82, Bytes(5, 1));
    first.insert(first.end(), second.begin(), second.end());
    // The frames travel in the same write as the upgrade request, so the server reads them
    // together with the head and must pass them on to the session.
    std::string answer = client.upgrade(first);
    EXPECT_EQ(answer, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    client.write(maskedFrame(0x81, Bytes{'t', 'h', 'r', 'e', 'e'}));
    // 0x88 is a close frame, and 0x03E8 is status 1000, a normal closure.
    client.write(maskedFrame(0x88, Bytes{0x03, 0xE8}));
    EXPECT_EQ(sessions->waitForEvent("end"),
              (std::vector<std::string>{"text:one", "binary:5", "text:three", "close", "end"}));
    // The server's close frame, then the end of the connection.
    std::optional<ServerFrame> close = client.readFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->firstByte, 0x88);
    // The server's own close frame carries no status; it does not repeat the client's 1000.
    EXPECT_TRUE(close->payload.empty());
    EXPECT_TRUE(client.closesWithin(10s));
    EXPECT_TRUE(sessions->waitForChannel()->isClosed());
}

TEST_F(HTTPWebSocketServerTest, PingsAreAnsweredWithPongsEvenBetweenFragments) {
    auto server = startServer();
    WebTestClient client(server->port());
    client.upgrade();
    // 0x01 starts a text message without ending it, 0x89 is a ping and 0x80 the final
    // continuation. The ping thus lies between "ab" and "c".
    Bytes frames = maskedFrame(0x01, Bytes{'a', 'b'});
    for (const Bytes& frame : {maskedFrame(0x89, Bytes{'p', '1'}), maskedFrame(0x80, Bytes{'c'})})
        frames.insert(frames.end(), frame.begin(), frame.end());
    client.write(frames);
    std::optional<ServerFrame> pong = client.readFrame();
    ASSERT_TRUE(pong);
    // 0x8A is a pong, which must repeat the ping's payload.
    EXPECT_EQ(pong->firstByte, 0x8A);
    EXPECT_EQ(pong->payload, (Bytes{'p', '1'}));
    // The ping is reported before the message that was begun earlier, since that message is
    // complete only with its last fragment.
    EXPECT_EQ(sessions->waitForEvent("text:abc"), (std::vector<std::string>{"ping:2", "text:abc"}));
}

// RFC 6455 5.5: a control frame carries at most 125 bytes; a larger ping is answered with a close frame
// with status 1002 (protocol error), never with a pong that echoes it.
TEST_F(HTTPWebSocketServerTest, AControlFrameOver125BytesClosesWithAProtocolError) {
    auto server = startServer();
    struct Case {
        std::size_t payloadBytes;
        std::uint8_t answer;
        Bytes payload;
    };
    // 125 bytes is the largest ping that gets its pong; 126 is the first that does not. 0x03EA is
    // 1002.
    const Case cases[] = {
        {125, 0x8A, Bytes(125, 'p')},
        {126, 0x88, Bytes{0x03, 0xEA}},
        {1000, 0x88, Bytes{0x03, 0xEA}},
    };
    for (const Case& c : cases) {
        WebTestClient client(server->port());
        client.upgrade();
        client.write(maskedFrame(0x89, Bytes(c.payloadBytes, 'p')));
        std::optional<ServerFrame> answer = client.readFrame();
        ASSERT_TRUE(answer) << c.payloadBytes;
        EXPECT_EQ(answer->firstByte, c.answer) << c.payloadBytes;
        EXPECT_EQ(answer->payload, c.payload) << c.payloadBytes;
        if (c.answer == 0x88)
            EXPECT_TRUE(client.closesWithin(10s)) << c.payloadBytes;
    }
}

// A viewer that stops reading while the host sends it far more than the sockets buffer holds its
// connection, and with it a slot under the cap. Closed then (as a stalled session is), the connection is
// released at once instead of waiting behind what it will never read; left open, the write stall timeout
// on the server's clock ends it. Either way the next browser gets the slot and its session.
TEST_F(HTTPWebSocketServerTest, AViewerThatStopsReadingGivesUpItsSlot) {
    for (const bool closedByTheHost : {true, false}) {
        auto clock = std::make_shared<runtime::testing::FakeClock>();
        auto config = configuration();
        config.limits = WebServerLimits({.maximumConnections = 1});
        config.clock = clock;
        sessions = SessionRecorder::make();
        // config was built before the recorder was replaced, so its handler has to be set to the
        // new one.
        config.wsHandler = sessions->handler();
        auto server = startServer(std::move(config));
        WebTestClient stalled(server->port());
        stalled.upgrade();
        std::shared_ptr<WebSocketChannel> channel = sessions->waitForChannel();
        ASSERT_TRUE(channel);
        // Four frames of 8 MiB make 32 MiB, and the client reads none of it.
        for (int i = 0; i < 4; ++i)
            channel->sendFast(Bytes(8 << 20, 0x5A));
        // Within 5 s (a bound for a broken test, not a speed).
        auto released = [&server] {
            for (int wait = 0; wait < 5'000 && server->activeConnectionCount() > 0; ++wait)
                std::this_thread::sleep_for(1ms);
            return server->activeConnectionCount() == 0;
        };
        if (closedByTheHost) {
            // The clock stands still in this branch, so the release cannot come from the stall
            // timeout.
            channel->close("timeout");
            EXPECT_TRUE(released());
        } else {
            // The server must be sleeping on the fake clock before time moves; an advance made
            // earlier would not count towards its timeout.
            ASSERT_TRUE(clock->waitForSleepers(1));
            clock->advance(9s);
            EXPECT_EQ(server->activeConnectionCount(), 1u);
            // The write may have taken a last piece after the first move: the stall counts from there.
            bool ended = false;
            for (int round = 0; round < 3 && !ended; ++round) {
                clock->advance(10s);
                ended = released();
            }
            EXPECT_TRUE(ended);
        }

        WebTestClient browser(server->port());
        ASSERT_TRUE(browser.connected()) << closedByTheHost;
        browser.upgrade();
        browser.write(maskedFrame(0x81, Bytes{'h', 'i'}));
        // Index 1 is the browser's session; the stalled viewer was 0 in this round's recorder.
        EXPECT_EQ(sessions->waitForEvent("text:hi", 1), (std::vector<std::string>{"text:hi"})) << closedByTheHost;
    }
}

TEST_F(HTTPWebSocketServerTest, NoMessageIsDroppedWhileTheHandlerFallsBehind) {
    // With true the recorder holds its handler back until open() is called, which lets messages
    // pile up.
    sessions = SessionRecorder::make(true);
    auto server = startServer();
    WebTestClient client(server->port());
    client.upgrade();
    constexpr int count = 400;
    Bytes frames;
    for (int i = 0; i < count; ++i) {
        std::string text = std::to_string(i);
        Bytes frame = maskedFrame(0x81, Bytes(text.begin(), text.end()));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    client.write(frames);
    ASSERT_TRUE(sessions->waitForChannel());
    // Proves that the handler is still held, so the messages have to wait somewhere without being
    // lost.
    EXPECT_TRUE(sessions->events().empty());
    sessions->open();
    std::vector<std::string> events = sessions->waitForEvent("text:" + std::to_string(count - 1));
    ASSERT_EQ(events.size(), static_cast<std::size_t>(count));
    // Comparing by index checks the order as well as the count.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(events[i], "text:" + std::to_string(i));
}

TEST_F(HTTPWebSocketServerTest, BeforeLoginAFrameOrMessageOverTheSmallLimitEndsTheSession) {
    auto server = startServer();
    const std::size_t limit = WebServerLimits().preLoginPayloadBytes();
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        {"one frame", {maskedFrame(0x82, Bytes(limit + 1, 0))}},
        {"fragments", {maskedFrame(0x02, Bytes(limit / 2, 0)), maskedFrame(0x80, Bytes(limit / 2 + 1, 0))}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        WebTestClient client(server->port());
        client.upgrade();
        for (const Bytes& frame : cases[i].frames)
            client.write(frame);
        // Both cases report the same size, limit + 1, and i picks the session of this round.
        std::vector<std::string> events = sessions->waitForEvent(
            "error:WebSocket frame exceeds maximum allowed size: " + std::to_string(limit + 1), i);
        EXPECT_EQ(events.size(), 1u) << cases[i].name;
        EXPECT_TRUE(client.closesWithin(10s)) << cases[i].name;
    }

    // Once logged in, frames up to the codec's own limit pass.
    WebTestClient client(server->port());
    client.upgrade();
    // Index 2, because the two cases above used sessions 0 and 1.
    sessions->waitForChannel(2)->markAuthenticated();
    // Four times the limit is 262144 bytes, which would have ended the session before login.
    client.write(maskedFrame(0x82, Bytes(limit * 4, 0)));
    EXPECT_EQ(sessions->waitForEvent("binary:" + std::to_string(limit * 4), 2).size(), 1u);
}

TEST_F(HTTPWebSocketServerTest, StopCancelsUpgradedConnectionsAndTheirStreamsEnd) {
    auto server = startServer();
    WebTestClient client(server->port());
    client.upgrade();
    auto channel = sessions->waitForChannel();
    ASSERT_TRUE(channel);
    EXPECT_EQ(server->activeConnectionCount(), 1u);
    server->stop();
    EXPECT_TRUE(client.closesWithin(10s));
    // The handler sees the stop as a cancelled receive and as its one event, with no "close" or
    // "end" as after a close frame.
    std::vector<std::string> events = sessions->waitForEvent("error:WebSocket receive failed: Operation canceled");
    ASSERT_EQ(events.size(), 1u) << (events.empty() ? "" : events.front());
    // The stream ends just before the reader closes the channel.
    for (int wait = 0; wait < 10'000 && !channel->isClosed(); ++wait)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(channel->isClosed());
    EXPECT_EQ(server->activeConnectionCount(), 0u);
    // After stop the port takes no new connections either.
    EXPECT_FALSE(WebTestClient(server->port()).connected());
}

TEST_F(HTTPWebSocketServerTest, ThePlainListenerOnlyRedirects) {
    auto config = configuration();
    // Without an identity the server has nothing to speak TLS with and listens in plain text.
    config.identity.reset();
    config.redirectToHTTPSPort = 49383;
    auto server = startServer(std::move(config));
    EXPECT_FALSE(server->isTLS());
    WebTestClient::Options plain;
    plain.tls = false;
    std::string upgrade = exchange(server->port(),
                                   "GET /ws?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
                                   plain);
    // The host comes from the request, its port 8080 is replaced by 49383, and path and query are
    // kept. Even a WebSocket upgrade gets the redirect instead of a 101.
    EXPECT_EQ(upgrade, "HTTP/1.1 301 Moved Permanently\r\nLocation: https://127.0.0.1:49383/ws?x=1\r\n"
                       "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

// The first server stays alive during the second creation, so its port is certainly in use.
TEST_F(HTTPWebSocketServerTest, APortThatIsTakenFailsCreation) {
    auto server = startServer();
    auto config = configuration();
    config.port = server->port();
    EXPECT_THROW(HTTPWebSocketServer::create(std::move(config)), HTTPServerError);
}

TEST_F(HTTPWebSocketServerTest, AListenerThatFailsAfterStartTellsItsOwnerOnce) {
    // A promise can be set once; a second report would throw from set_value.
    auto failures = std::make_shared<std::promise<std::string>>();
    auto config = configuration();
    config.onFailure = [failures](const std::string& description) { failures->set_value(description); };
    auto server = startServer(std::move(config));
    // A normal answer first shows that the listener worked, so the failure reported later comes
    // from the shutdown.
    ASSERT_TRUE(exchange(server->port(), probeRequest).starts_with("HTTP/1.1 200 OK"));
    int fd = listeningSocketOf(server->port());
    ASSERT_GE(fd, 0);
    // Shutting a listening socket down makes every further accept fail for good.
    ::shutdown(fd, SHUT_RDWR);
    std::future<std::string> failure = failures->get_future();
    ASSERT_EQ(failure.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(failure.get().empty());
}

} // namespace
} // namespace orvant::testing
