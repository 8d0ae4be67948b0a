/*
 * Runs Connection over real loopback sockets and checks handshakes, message order, cancellation,
 * timeouts and socket options. Most tests get a started client and server from connectPair, then
 * follow them through the state recorders of the fixture or through futures set in callbacks.
 * Network handlers run while the test thread blocks on those futures, so results cross threads
 * through promises, atomics or collectors, and connection internals are read by posting to the
 * strand. Tests about the write stall replace the clock with a fake one and move time by hand.
 */
#include "platform/network/testing/NetworkTestSupport.h"
#include "platform/network/testing/TestCertificate.h"
#include "platform/runtime/testing/FakeClock.h"

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <openssl/ssl.h>

namespace orvant::testing {
namespace {

using Kind = ConnectionState::Kind;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

class ConnectionTest : public NetworkTest {
protected:
    struct Pair {
        std::shared_ptr<Connection> client;
        std::shared_ptr<Connection> server;
    };

    // A client connected to a listener's accepted connection, both ready.
    Pair connectPair(NetworkParameters clientParameters = testClientParameters()) {
        // Returns once both ends are started, without waiting for the handshake. Tests that need
        // it finished wait for the ready states themselves.
        listener = listen(testServerParameters());
        Pair pair;
        pair.client = Connection::create(io, "127.0.0.1", *listener->port(), std::move(clientParameters));
        // Set before start so that the recorder also sees the first state, which one test compares
        // with preparing.
        pair.client->setStateHandler(clientStates.handler());
        pair.client->start();
        pair.server = nextAccepted();
        EXPECT_TRUE(pair.server);
        pair.server->setStateHandler(serverStates.handler());
        pair.server->start();
        return pair;
    }

    // Held by the fixture so that the listener outlives the call that created it.
    std::shared_ptr<Listener> listener;
    StateRecorder<ConnectionState> clientStates;
    StateRecorder<ConnectionState> serverStates;
};

TEST_F(ConnectionTest, BothSidesExchangeBytesOnceTheHandshakeIsDone) {
    // A promise takes one value, so this also relies on the verify callback running once for the
    // handshake.
    std::promise<PeerTrust> seen;
    auto pair = connectPair(testClientParameters([&seen](const PeerTrust& trust) {
        seen.set_value(trust);
        return true;
    }));

    ASSERT_TRUE(clientStates.waitFor(Kind::ready));
    ASSERT_TRUE(serverStates.waitFor(Kind::ready));
    EXPECT_EQ(clientStates.kinds().front(), Kind::preparing);

    PeerTrust trust = seen.get_future().get();
    // The certificate is self-signed, so the chain is that one certificate and equals the leaf,
    // byte for byte in DER.
    ASSERT_EQ(trust.chain.size(), 1u);
    EXPECT_EQ(trust.chain[0], TestCertificate::shared().certificate);
    EXPECT_EQ(trust.certificate, TestCertificate::shared().certificate);

    EXPECT_FALSE(sendAndWait(*pair.client, bytesOf("hello host")));
    EXPECT_EQ(receiveUpTo(*pair.server, 10).data, bytesOf("hello host"));
    EXPECT_FALSE(sendAndWait(*pair.server, bytesOf("hello viewer")));
    EXPECT_EQ(receiveUpTo(*pair.client, 12).data, bytesOf("hello viewer"));
}

TEST_F(ConnectionTest, WithoutTlsBothSidesExchangeBytesAndKnowBothEndpoints) {
    // Default parameters carry no TLS options, which makes both ends speak plain TCP.
    NetworkParameters plain;
    listener = listen(plain);
    auto client = Connection::create(io, "127.0.0.1", *listener->port(), plain);
    client->setStateHandler(clientStates.handler());
    client->start();
    auto server = nextAccepted();
    ASSERT_TRUE(server);
    server->setStateHandler(serverStates.handler());
    server->start();
    ASSERT_TRUE(clientStates.waitFor(Kind::ready));
    ASSERT_TRUE(serverStates.waitFor(Kind::ready));

    EXPECT_FALSE(sendAndWait(*client, bytesOf("GET / HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(receiveUpTo(*server, 18).data, bytesOf("GET / HTTP/1.1\r\n\r\n"));
    std::promise<std::optional<boost::asio::ip::tcp::endpoint>> local;
    // The endpoint is read on the server's strand, where it cannot race with the connection's own
    // work. The lambda refers to locals, so the wait on the next line must come before they go out
    // of scope.
    boost::asio::post(server->strand(), [&] { local.set_value(server->localEndpoint()); });
    auto endpoint = local.get_future().get();
    ASSERT_TRUE(endpoint);
    // An accepted socket keeps the listener's port as its local port.
    EXPECT_EQ(endpoint->port(), *listener->port());
    expectNativeTcpOptions(server->nativeHandle());
    client->cancel();
    server->cancel();
}

TEST_F(ConnectionTest, ServerPicksItsFirstApplicationProtocolThatTheClientOffers) {
    // An empty `chosen` string means that the handshake succeeds without an application protocol,
    // which differs from no value at all.
    struct Case {
        std::vector<std::string> server;
        std::vector<std::string> client;
        std::optional<std::string> chosen; // none: the handshake fails
    };
    // In the second case the client prefers h2 and the server http/1.1, and the server's order
    // decides. In the third the client offers nothing, so nothing is chosen and the handshake
    // still succeeds. In the fourth the lists share no entry and the handshake fails.
    const std::vector<Case> cases = {
        {{"http/1.1"}, {"h2", "http/1.1"}, "http/1.1"},
        {{"http/1.1", "h2"}, {"h2", "http/1.1"}, "http/1.1"},
        {{"http/1.1"}, {}, ""},
        {{"http/1.1"}, {"h2"}, std::nullopt},
    };
    for (const Case& c : cases) {
        NetworkParameters server = testServerParameters();
        server.tls->setApplicationProtocols(c.server);
        // Bound, and so listening, before it is started: the connect below needs no wait.
        auto caseListener = Listener::create(io, std::move(server), 0);
        ASSERT_FALSE(caseListener->bind());
        std::promise<std::shared_ptr<Connection>> acceptedOne;
        caseListener->setNewConnectionHandler(
            [&acceptedOne](std::shared_ptr<Connection> connection) { acceptedOne.set_value(std::move(connection)); });
        caseListener->start();
        NetworkParameters client = testClientParameters();
        // With no list set the client makes no offer at all, which is what the third case needs.
        if (!c.client.empty())
            client.tls->setApplicationProtocols(c.client);
        // A bare Asio stream on the client's TLS context takes the place of a Connection, because
        // it exposes the SSL handle that is asked for the chosen protocol below.
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(io, client.tls->context());
        stream.lowest_layer().connect({boost::asio::ip::make_address("127.0.0.1"), *caseListener->port()});
        auto accepted = acceptedOne.get_future().get();
        // The handshake below blocks this thread until the server answers, so the accepted side
        // has to be running first.
        accepted->start();
        boost::system::error_code error;
        stream.handshake(boost::asio::ssl::stream_base::client, error);
        if (!c.chosen) {
            EXPECT_TRUE(error) << c.client.front();
        } else {
            ASSERT_FALSE(error) << error.message();
            const unsigned char* name = nullptr;
            unsigned int length = 0;
            // The name is not null-terminated, so it is read with its length. The length is 0 when
            // no protocol was chosen, which matches the empty string of the third case.
            SSL_get0_alpn_selected(stream.native_handle(), &name, &length);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), length), *c.chosen);
        }
        accepted->cancel();
        caseListener->cancel();
    }
}

TEST_F(ConnectionTest, ConcurrentSendsArriveWholeAndInEachSendersOrder) {
    auto pair = connectPair();
    constexpr int senders = 4;
    constexpr int messagesEach = 40;
    // Larger than the 16,384 bytes one TLS record can carry, so each message needs at least two
    // records and has a seam where another could slip in.
    constexpr std::size_t messageSize = 20'000;
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&, sender] {
            for (int index = 0; index < messagesEach; ++index) {
                // Every byte of a message names its sender and index, so interleaving shows.
                std::vector<std::uint8_t> message(messageSize,
                                                  static_cast<std::uint8_t>(sender * messagesEach + index));
                // The callback counts through a reference to a local, so the test has to stay in
                // scope until the sends are answered.
                pair.client->send(std::move(message), [&](std::optional<NetworkError> error) {
                    EXPECT_FALSE(error);
                    ++completed;
                });
            }
        });
    }
    // After the joins each send has been issued, though it need not have completed.
    for (auto& thread : threads)
        thread.join();

    // 4 senders with 40 messages of 20,000 bytes make 3,200,000 bytes.
    Received all = receiveUpTo(*pair.server, senders * messagesEach * messageSize);
    ASSERT_EQ(all.data.size(), senders * messagesEach * messageSize);
    // Starting at -1 lets index 0 pass the strict comparison.
    std::vector<int> lastIndex(senders, -1);
    for (std::size_t offset = 0; offset < all.data.size(); offset += messageSize) {
        std::uint8_t tag = all.data[offset];
        for (std::size_t i = offset; i < offset + messageSize; ++i)
            ASSERT_EQ(all.data[i], tag) << "bytes of two messages interleave at " << i;
        // Undoes the tag arithmetic: sender 2 with index 5 wrote 2 * 40 + 5 = 85, and 85 / 40
        // gives 2 with remainder 5. The highest tag is 159, so it fits a byte without wrapping.
        int sender = tag / messagesEach;
        int index = tag % messagesEach;
        // Rising indexes are enough to prove that nothing is lost or doubled: 160 whole messages
        // from 4 senders, each limited to 40 distinct indexes, leave room only for each index
        // once.
        EXPECT_GT(index, lastIndex[sender]);
        lastIndex[sender] = index;
    }
    EXPECT_EQ(completed.load(), senders * messagesEach);
}

TEST_F(ConnectionTest, HeadAndBodyGoOutBackToBackBetweenWholeMessages) {
    auto pair = connectPair();
    struct Case {
        std::size_t head;
        std::size_t body;
    };
    // A short head is gathered with the start of its body into one record; a long or missing one is not.
    const std::vector<Case> cases = {{40, 50'000}, {0, 20'000}, {9'000, 3}, {5, 0}, {40, 300'000}};
    std::vector<std::uint8_t> expected;
    std::uint8_t tag = 0;
    // Each part starts at its own tag and repeats after 251 bytes, a period that does not line up
    // with power-of-two chunks, so a shifted or swapped piece changes the bytes. An empty part
    // still uses up a tag.
    auto part = [&tag](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(tag + i % 251);
        ++tag;
        return bytes;
    };
    std::atomic<int> completed{0};
    std::promise<void> allCompleted;
    // A send of head and body together is answered once, so each case adds two completions and
    // five cases make 10. The atomic increment yields each value once, so a single callback
    // reaches the total and sets the promise.
    auto count = [&completed, &allCompleted,
                  total = static_cast<int>(2 * cases.size())](std::optional<NetworkError> error) {
        EXPECT_FALSE(error);
        if (++completed == total)
            allCompleted.set_value();
    };
    for (const Case& sent : cases) {
        std::vector<std::uint8_t> head = part(sent.head);
        std::vector<std::uint8_t> body = part(sent.body);
        std::vector<std::uint8_t> whole = part(100);
        // The parts are copied here because the sends below move them away.
        expected.insert(expected.end(), head.begin(), head.end());
        expected.insert(expected.end(), body.begin(), body.end());
        expected.insert(expected.end(), whole.begin(), whole.end());
        pair.client->send(std::move(head), std::move(body), count);
        pair.client->send(std::move(whole), count);
    }

    Received all = receiveUpTo(*pair.server, expected.size());
    ASSERT_EQ(all.data.size(), expected.size());
    EXPECT_TRUE(all.data == expected);
    // The bytes can reach the server before the last completion has run on the client, so the
    // count is waited for separately.
    EXPECT_EQ(allCompleted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(ConnectionTest, CancelEndsPendingWorkAndThePeerSeesTheEnd) {
    auto pair = connectPair();
    ASSERT_TRUE(serverStates.waitFor(Kind::ready));
    std::promise<Received> pending;
    // Nothing has been sent to the server, so this receive stays outstanding until the cancel
    // answers it.
    pair.server->receive(
        1, 100, [&](std::vector<std::uint8_t> data, bool isComplete, std::optional<NetworkError> error) {
            pending.set_value({std::move(data), isComplete, std::move(error)});
        });

    pair.server->cancel();

    Received aborted = pending.get_future().get();
    ASSERT_TRUE(aborted.error);
    EXPECT_EQ(aborted.error->code, boost::asio::error::operation_aborted);
    EXPECT_TRUE(serverStates.waitFor(Kind::cancelled));
    // A send made after the cancel must be answered with an error, not dropped without a callback.
    EXPECT_TRUE(sendAndWait(*pair.server, bytesOf("late")));

    // The peer gets an orderly end of stream, not a connection error, although it asked for up to
    // 100 bytes and none came.
    Received atPeer = receiveUpTo(*pair.client, 100);
    EXPECT_TRUE(atPeer.isComplete);
    EXPECT_FALSE(atPeer.error);
}

// A process that stops with a read outstanding: the context is shut down before the read completes. The
// receive still gets its one answer, and nothing keeps the connection alive after.
TEST_F(ConnectionTest, AReadOutstandingWhenItsContextIsShutDownEndsAsCancelled) {
    listener = listen(testServerParameters());
    // The client gets a context of its own, which can be stopped and destroyed while the server
    // keeps running on the shared one.
    auto own = std::make_unique<boost::asio::io_context>(1);
    // Keeps run() from returning whenever the context has nothing to do.
    auto work = boost::asio::make_work_guard(*own);
    std::thread thread([&own] { own->run(); });
    auto client = Connection::create(*own, "127.0.0.1", *listener->port(), testClientParameters());
    client->setStateHandler(clientStates.handler());
    client->start();
    auto server = nextAccepted();
    ASSERT_TRUE(server);
    server->start();
    ASSERT_TRUE(clientStates.waitFor(Kind::ready));
    // Shared with the callback by value, since the answer may come as late as the destruction of
    // the context.
    auto answers = std::make_shared<Collector<Received>>();
    client->receive(1, 16, [answers](std::vector<std::uint8_t> data, bool isComplete, std::optional<NetworkError> error) {
        answers->handler()({std::move(data), isComplete, std::move(error)});
    });
    // Behind the receive on the connection's strand: by then the read is out.
    std::promise<void> reading;
    boost::asio::post(client->strand(), [&reading] { reading.set_value(); });
    reading.get_future().wait();
    // From here the test holds no owning reference, so only work left in the context can keep the
    // client alive.
    const std::weak_ptr<Connection> released = client;
    client.reset();

    // The order matters. The thread is joined after the stop so that no handler runs during
    // teardown, the work guard goes while the context it refers to still exists, and destroying
    // the context then drops the handlers still held in it.
    own->stop();
    thread.join();
    work.reset();
    own.reset();
    const std::vector<Received> received = answers->items();
    // Counted after the teardown, so a second answer given on the way down would show here.
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].error);
    EXPECT_EQ(received[0].error->code, boost::asio::error::operation_aborted);
    EXPECT_TRUE(released.expired());
    server->cancel();
}

// A peer that stops reading: the write of a message far beyond what the sockets buffer stalls. It ends the
// connection once it has taken no byte for the stall timeout, measured on the connection's clock, and the
// send queued behind it is answered as cancelled.
TEST_F(ConnectionTest, AWriteThatTakesNoByteForTheStallTimeoutEndsTheConnection) {
    // The test keeps its own reference to the clock, because the parameters that carry it are
    // moved into the connection.
    auto shared = std::make_shared<runtime::testing::FakeClock>();
    runtime::testing::FakeClock& clock = *shared;
    NetworkParameters parameters = testClientParameters();
    parameters.clock = shared;
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(parameters.tcp.writeStallTimeout);
    auto pair = connectPair(std::move(parameters));
    ASSERT_TRUE(clientStates.waitFor(Kind::ready));
    ASSERT_TRUE(serverStates.waitFor(Kind::ready));

    auto answers = std::make_shared<Collector<std::optional<NetworkError>>>();
    // The server never calls receive in this test, so 32 MiB fill the socket buffers and the write
    // comes to a halt.
    pair.client->send(std::vector<std::uint8_t>(32 << 20, 0xA5), answers->handler());
    pair.client->send(bytesOf("queued behind"), answers->handler());
    std::promise<std::size_t> unsent;
    // Posted after both sends, so it runs behind them on the strand. The expected count is the
    // whole large message, although its write may be under way, plus the 13 bytes of the queued
    // one: 33,554,432 + 13 = 33,554,445.
    boost::asio::post(pair.client->strand(), [&unsent, &pair] { unsent.set_value(pair.client->unsentBytes()); });
    EXPECT_EQ(unsent.get_future().get(), (32u << 20) + 13);
    // Time may move only once the stall watch sleeps on the clock. Otherwise the advance could
    // pass before the watch has begun to measure.
    ASSERT_TRUE(clock.waitForSleepers(1));
    // One millisecond short of the limit the watch must still be asleep. The next advance reaches
    // the limit exactly.
    clock.advance(limit - std::chrono::milliseconds(1));
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    // The buffers may still have taken a last piece after the clock was first moved: then the stall
    // counts from there.
    std::optional<ConnectionState> failed = clientStates.waitFor(Kind::failed, 2s);
    // Each round moves the clock by a full limit and gives the connection up to 2 real seconds to
    // report the failure. The loop ends early as soon as it does.
    for (int round = 0; round < 3 && !failed; ++round) {
        clock.advance(limit);
        failed = clientStates.waitFor(Kind::failed, 2s);
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error->code, boost::asio::error::timed_out);
    // Both sends get an answer, the stalled one and the one that never started, and both carry an
    // error.
    ASSERT_TRUE(answers->waitForCount(2));
    for (const auto& answer : answers->items())
        EXPECT_TRUE(answer);
}

// Whoever made a connection may go before it (a web server before the sessions it handed its WebSockets
// to): the clock the connection was made with stays with the connection.
TEST_F(ConnectionTest, AConnectionKeepsTheClockItWasMadeWith) {
    NetworkParameters parameters = testClientParameters();
    parameters.clock = std::make_shared<runtime::testing::FakeClock>();
    // Only a weak reference stays here. The owning one moves into the connection with the
    // parameters, so the clock lives on only if the connection keeps it.
    const std::weak_ptr<runtime::Clock> clock = parameters.clock;
    auto pair = connectPair(std::move(parameters));
    ASSERT_TRUE(clientStates.waitFor(Kind::ready));
    EXPECT_FALSE(clock.expired());
    EXPECT_FALSE(sendAndWait(*pair.client, bytesOf("after its maker")));
    pair.client->cancel();
    pair.server->cancel();
    // The write's stall watch sleeps on the clock until the stall timeout: let it end.
    const auto held = std::static_pointer_cast<runtime::testing::FakeClock>(clock.lock());
    ASSERT_TRUE(held);
    // The timeout comes from fresh default parameters, since the ones used above were moved from
    // and never had it changed.
    held->advance(testClientParameters().tcp.writeStallTimeout);
}

// Input that reaches a cancelled connection (TLS session tickets from a host slower than its viewer, say)
// must not reset it: what was sent before the cancel still arrives whole, then the end of the stream.
TEST_F(ConnectionTest, WhatWasSentBeforeACancelArrivesWholeAlsoWhenThePeerSendsAfterIt) {
    auto pair = connectPair();
    ASSERT_TRUE(clientStates.waitFor(Kind::ready));
    ASSERT_TRUE(serverStates.waitFor(Kind::ready));
    // The server reads nothing yet, so most of the message is still waiting in the client's socket.
    int sendBuffer = 8 << 20;
    // Asks for 8 MiB, well above the 1 MiB message, so that the send can complete while the server
    // is not reading.
    ASSERT_EQ(setsockopt(pair.client->nativeHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer)),
              0);
    std::vector<std::uint8_t> message(1 << 20);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 7);
    // Passed by copy, because the original is compared with what arrives.
    EXPECT_FALSE(sendAndWait(*pair.client, message));
    pair.client->cancel();
    ASSERT_TRUE(clientStates.waitFor(Kind::cancelled));
    // TCP answers data for a fully closed socket with a reset, and a reset can cost the receiver
    // bytes it has not read yet. This send provokes that situation.
    EXPECT_FALSE(sendAndWait(*pair.server, bytesOf("late")));

    // Asks for one byte more than was sent, so the receive cannot finish on the message alone and
    // runs on to the end of the stream.
    Received atServer = receiveUpTo(*pair.server, message.size() + 1);
    EXPECT_FALSE(atServer.error) << atServer.error->description;
    EXPECT_TRUE(atServer.isComplete);
    ASSERT_EQ(atServer.data.size(), message.size());
    EXPECT_TRUE(atServer.data == message);
}

TEST_F(ConnectionTest, CancelBeforeStartReportsCancelled) {
    auto connection = Connection::create(io, "127.0.0.1", 9, testClientParameters());
    connection->setStateHandler(clientStates.handler());
    connection->cancel();
    connection->start();
    EXPECT_TRUE(clientStates.waitFor(Kind::cancelled));
    // The list holds cancelled and nothing else: a start after a cancel must not even report
    // preparing.
    EXPECT_EQ(clientStates.kinds(), std::vector<Kind>{Kind::cancelled});
}

TEST_F(ConnectionTest, BothSocketsCarryNoDelayAndKeepalive) {
    auto pair = connectPair();
    ASSERT_TRUE(clientStates.waitFor(Kind::ready));
    ASSERT_TRUE(serverStates.waitFor(Kind::ready));
    for (auto* connection : {pair.client.get(), pair.server.get()})
        expectNativeTcpOptions(connection->nativeHandle());
}

TEST_F(ConnectionTest, RefusedVerificationFailsBothSides) {
    auto pair = connectPair(testClientParameters([](const PeerTrust&) { return false; }));
    auto failed = clientStates.waitFor(Kind::failed);
    ASSERT_TRUE(failed);
    // This is OpenSSL's wording for a rejected certificate, so the error has to keep the library's
    // text.
    EXPECT_NE(failed->error->description.find("certificate verify failed"), std::string::npos)
        << failed->error->description;
    EXPECT_TRUE(serverStates.waitFor(Kind::failed));
    // A zero wait looks only at what is already recorded. The client refuses before it finishes
    // its part of the handshake, so the server cannot have become ready on the way to failed.
    EXPECT_FALSE(serverStates.waitFor(Kind::ready, std::chrono::milliseconds(0)));
}

TEST_F(ConnectionTest, UnreachablePeerIsWaitedForUntilTheDeadline) {
    std::uint16_t closedPort;
    {
        // Port 0 lets the system pick a free port. The acceptor closes at the end of the block,
        // which leaves a port that refuses connections.
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        closedPort = probe.local_endpoint().port();
    }
    auto connection = Connection::create(io, "127.0.0.1", closedPort,
                                         testClientParameters({}, std::chrono::milliseconds(1500)));
    connection->setStateHandler(clientStates.handler());
    connection->start();

    // A refused connect is not final: the connection reports waiting with the cause, and only the
    // 1,500 ms deadline turns that into failed with a timeout.
    auto waiting = clientStates.waitFor(Kind::waiting);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->error->code, boost::asio::error::connection_refused);
    auto failed = clientStates.waitFor(Kind::failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error->code, boost::asio::error::timed_out);
}

TEST_F(ConnectionTest, AcceptedConnectionFailsWhenThePeerNeverStartsTls) {
    listener = listen(testServerParameters(std::chrono::milliseconds(300)));
    // Completes the TCP connect but sends no TLS bytes. It has to stay open until the end, since
    // closing it would end the handshake for another reason than the 300 ms deadline.
    boost::asio::ip::tcp::socket silent(io);
    silent.connect({boost::asio::ip::make_address("127.0.0.1"), *listener->port()});
    auto server = nextAccepted();
    ASSERT_TRUE(server);
    server->setStateHandler(serverStates.handler());
    server->start();

    auto failed = serverStates.waitFor(Kind::failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error->code, boost::asio::error::timed_out);
}

} // namespace
} // namespace orvant::testing
