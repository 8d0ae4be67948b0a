#pragma once

#include "platform/runtime/OVAsyncStream.h"
#include "platform/runtime/Runtime.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "web-bridge/http/HTTPWebSocketServer.h"
#include "web-bridge/testing/WebTestSupport.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace orvant::testing {

// What the WebSocket handler saw: each channel it was given and, per channel, every message it read
// ("text:…", "binary:<size>", "ping:<size>", "pong:<size>", "close") and how the stream ended ("end" or
// "error:<text>").
class SessionRecorder : public std::enable_shared_from_this<SessionRecorder> {
public:
    // With `gated`, handlers read nothing until open() is called.
    static std::shared_ptr<SessionRecorder> make(bool gated = false);

    HTTPWebSocketServer::WebSocketHandler handler();
    void open();

    std::shared_ptr<WebSocketChannel> waitForChannel(std::size_t index = 0);
    // Waits until the channel's events include `event`; returns all of them.
    std::vector<std::string> waitForEvent(const std::string& event, std::size_t channel = 0,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<std::string> events(std::size_t channel = 0);

private:
    static asio::awaitable<void> record(std::shared_ptr<SessionRecorder> self, std::shared_ptr<WebSocketChannel> channel);
    void note(std::size_t channel, std::string event);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<WebSocketChannel>> channels_;
    std::vector<std::vector<std::string>> events_;
    bool gated_ = false;
    std::shared_ptr<OVAsyncStream<runtime::Unit>> gate_;
    OVAsyncStream<runtime::Unit>::Continuation gateOpener_;
};

// A web server on a free loopback port with the test identity, a LAN scanner that contacts nobody, a
// client log in a temporary folder and the client files the test puts there.
class WebServerTest : public ::testing::Test {
protected:
    WebServerTest();
    ~WebServerTest() override;

    HTTPWebSocketServer::Configuration configuration();
    std::shared_ptr<HTTPWebSocketServer> startServer(HTTPWebSocketServer::Configuration configuration);
    std::shared_ptr<HTTPWebSocketServer> startServer() { return startServer(configuration()); }

    // The whole answer to one request sent in one write.
    std::string exchange(std::uint16_t port, const std::string& request, WebTestClient::Options options = {});

    TemporaryFolder folder;
    std::shared_ptr<SessionRecorder> sessions = SessionRecorder::make();
    std::vector<std::shared_ptr<HTTPWebSocketServer>> servers;
};

} // namespace orvant::testing
