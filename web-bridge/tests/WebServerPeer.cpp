// The real web server for the browser tests: the built-in client, the routes, and a WebSocket handler
// that answers every text message with {"type":"echo","text":…} and every binary one with itself.
// Prints {"port":…} once listening and runs until its standard input ends.
// Usage: orvant-web-server-peer STATE_FOLDER [ru|global]

#include "edition/AppEditionConfig.h"
#include "web-bridge/http/HTTPWebSocketServer.h"
#include "web-bridge/testing/WebTestSupport.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace orvant {
namespace {

asio::awaitable<void> echo(std::shared_ptr<WebSocketChannel> channel) {
    while (std::optional<WebSocketMessage> message = co_await channel->incoming()->next()) {
        if (message->kind() == WebSocketMessage::Kind::text) {
            std::string answer = nlohmann::json{{"type", "echo"}, {"text", message->string()}}.dump();
            co_await channel->send(std::move(answer));
        } else if (message->kind() == WebSocketMessage::Kind::binary) {
            channel->sendFast(message->takePayload());
        }
    }
}

} // namespace
} // namespace orvant

int main(int argc, char** argv) {
    using namespace orvant;
    if (argc < 2) {
        std::cerr << "usage: orvant-web-server-peer STATE_FOLDER [ru|global]\n";
        return 2;
    }
    const LicensingEdition edition =
        argc > 2 ? licensingEditionFromRawValue(argv[2]).value_or(LicensingEdition::ru) : LicensingEdition::ru;
    HTTPWebSocketServer::Configuration configuration;
    configuration.identity = testing::webTestIdentity();
    configuration.wsHandler = &echo;
    configuration.edition = [edition] { return edition; };
    configuration.clientLog = std::make_shared<ClientDebugLog>(std::filesystem::path(argv[1]) / "client_debug.txt");
    auto port = std::make_shared<std::uint16_t>(0);
    configuration.metadataProvider = [port] {
        ServerProbeMetadata metadata = ServerProbeMetadata::defaultValue(*port);
        metadata.serverName = "Browser test host";
        metadata.serverUUID = "BROWSER-TEST-HOST";
        metadata.localIPs = {"127.0.0.1"};
        metadata.httpsPort = *port;
        return metadata;
    };
    // The scan lists the host itself and probes nobody.
    LANServerScanner::Settings scan;
    scan.subnets = std::vector<std::string>{};
    configuration.scanner = LANServerScanner::create(scan);
    auto server = HTTPWebSocketServer::create(std::move(configuration));
    *port = server->port();
    server->start();
    std::cout << nlohmann::json{{"port", server->port()}}.dump() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    server->stop();
    server->waitUntilDrained(std::chrono::seconds(5));
    return 0;
}
