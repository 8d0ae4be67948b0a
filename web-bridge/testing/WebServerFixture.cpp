/*
 * Gives tests a running web server in surroundings they control, and a record of what its
 * WebSocket handler saw. configuration() binds the current recorder's handler into the server;
 * each connection then runs record(), which appends to lists shared under one lock and wakes the
 * test thread waiting on them. A test that wants another recorder, such as a gated one, has to put
 * it in place before it calls configuration().
 */
#include "web-bridge/testing/WebServerFixture.h"

#include "web-bridge/websocket/WebSocketFrameError.h"

#include <fmt/format.h>
#include <unistd.h>

namespace orvant::testing {

namespace {

// Answers nothing, contacts nothing.
struct SilentProber final : ProbeClient {
    void get(const std::string&, std::uint16_t, const std::string&, Completion completion) override {
        // Completes before get() returns, so the caller's completion runs inside its own call.
        completion(std::nullopt);
    }
};

std::string describe(const WebSocketMessage& message) {
    switch (message.kind()) {
    case WebSocketMessage::Kind::text:
        return "text:" + message.string();
    case WebSocketMessage::Kind::binary:
        // Only the size is noted for binary, ping and pong: three bytes of binary give "binary:3".
        return "binary:" + std::to_string(message.payload().size());
    case WebSocketMessage::Kind::ping:
        return "ping:" + std::to_string(message.payload().size());
    case WebSocketMessage::Kind::pong:
        return "pong:" + std::to_string(message.payload().size());
    case WebSocketMessage::Kind::close:
        return "close";
    }
    return "?";
}

} // namespace

std::shared_ptr<SessionRecorder> SessionRecorder::make(bool gated) {
    auto recorder = std::make_shared<SessionRecorder>();
    recorder->gated_ = gated;
    std::tie(recorder->gate_, recorder->gateOpener_) =
        OVAsyncStream<runtime::Unit>::makeStream(BufferingPolicy::unbounded());
    return recorder;
}

HTTPWebSocketServer::WebSocketHandler SessionRecorder::handler() {
    // The bound pointer keeps the recorder alive as long as the server holds the handler. It needs
    // a recorder already owned by a shared_ptr, as make() returns.
    return std::bind_front(&SessionRecorder::record, shared_from_this());
}

void SessionRecorder::open() {
    // No value is ever put into the gate; the end of the stream is what lets waiting handlers go
    // on.
    gateOpener_.finish();
}

// Static, with both pointers taken by value: they live in the coroutine's frame, so recorder and
// channel outlast each suspension.
asio::awaitable<void> SessionRecorder::record(std::shared_ptr<SessionRecorder> self,
                                              std::shared_ptr<WebSocketChannel> channel) {
    std::size_t index = 0;
    {
        // The index is taken and both lists grow under one lock, so that channels_[i] and
        // events_[i] belong to the same connection. The block ends before the first co_await,
        // which keeps the mutex from being held across a suspension.
        std::lock_guard guard(self->lock_);
        index = self->channels_.size();
        self->channels_.push_back(channel);
        self->events_.emplace_back();
    }
    self->changed_.notify_all();
    if (self->gated_) {
        std::shared_ptr<OVAsyncStream<runtime::Unit>> gate = self->gate_;
        co_await gate->next();
    }
    try {
        while (std::optional<WebSocketMessage> message = co_await channel->incoming()->next())
            self->note(index, describe(*message));
        self->note(index, "end");
    } catch (const std::exception& error) {
        // A stream that fails is recorded too, so a test can tell a protocol error from a plain
        // "end".
        self->note(index, std::string("error:") + error.what());
    }
}

void SessionRecorder::note(std::size_t channel, std::string event) {
    {
        std::lock_guard guard(lock_);
        events_[channel].push_back(std::move(event));
    }
    changed_.notify_all();
}

std::shared_ptr<WebSocketChannel> SessionRecorder::waitForChannel(std::size_t index) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return channels_.size() > index; });
    // Checked again because the wait may have timed out; the caller then gets null.
    return channels_.size() > index ? channels_[index] : nullptr;
}

std::vector<std::string> SessionRecorder::waitForEvent(const std::string& event, std::size_t channel,
                                                       std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The event has to match as a whole, for instance "text:hi". The size check comes first
    // because a test may wait before the channel exists. After a timeout the events so far are
    // returned, without the wanted one.
    changed_.wait_for(guard, timeout, [&] {
        return events_.size() > channel &&
               std::find(events_[channel].begin(), events_[channel].end(), event) != events_[channel].end();
    });
    return events_.size() > channel ? events_[channel] : std::vector<std::string>{};
}

std::vector<std::string> SessionRecorder::events(std::size_t channel) {
    std::lock_guard guard(lock_);
    return events_.size() > channel ? events_[channel] : std::vector<std::string>{};
}

WebServerTest::WebServerTest() = default;

WebServerTest::~WebServerTest() {
    // Every connection task ends before the test does, so none is cut off half-way when the process exits.
    for (auto& server : servers)
        server->stop();
    // The wait comes in a second loop, so the servers wind down side by side and not one after
    // another.
    for (auto& server : servers)
        EXPECT_TRUE(server->waitUntilDrained(std::chrono::seconds(10)));
}

HTTPWebSocketServer::Configuration WebServerTest::configuration() {
    HTTPWebSocketServer::Configuration configuration;
    configuration.identity = webTestIdentity();
    configuration.wsHandler = sessions->handler();
    LANServerScanner::Settings scan;
    scan.prober = std::make_shared<SilentProber>();
    // With no subnets and no local addresses, the scan does not depend on the network of the
    // machine running the test.
    scan.subnets = std::vector<std::string>{};
    scan.localAddresses = [] { return std::vector<std::string>{}; };
    configuration.scanner = LANServerScanner::create(scan);
    configuration.clientLog = std::make_shared<ClientDebugLog>(folder.path() / "state" / "client_debug.txt");
    // Answers are read to the end of the stream, so the connection should not linger long after them.
    configuration.limits = WebServerLimits({.answerLinger = std::chrono::milliseconds(20)});
    return configuration;
}

std::shared_ptr<HTTPWebSocketServer> WebServerTest::startServer(HTTPWebSocketServer::Configuration configuration) {
    auto server = HTTPWebSocketServer::create(std::move(configuration));
    server->start();
    // Kept here so that the destructor stops and drains the server even when the test drops its
    // own pointer.
    servers.push_back(server);
    return server;
}

std::string WebServerTest::exchange(std::uint16_t port, const std::string& request, WebTestClient::Options options) {
    WebTestClient client(port, options);
    EXPECT_TRUE(client.connected());
    client.write(request);
    // Reads until the server closes the connection; if it stays open, what came before the read
    // timeout is returned.
    return client.readAll();
}

} // namespace orvant::testing
