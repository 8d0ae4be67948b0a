// The host's web server on a free loopback port, for the browser client's tests: the real listener,
// routes, page rewriting and built-in client files of one edition, with a fresh TLS identity and a client
// log in a folder of its own. It prints {"httpsPort": N} once it accepts connections and stops when its
// standard input closes.
//   orvant-web-test-host --edition ru|global --state DIR
#include "OrvantWebBridge/ClientDebugLog.h"
#include "OrvantWebBridge/HTTPWebSocketServer.h"
#include "OrvantWebBridge/LANServerScanner.h"
#include "OrvantWebBridge/ServerProbeMetadata.h"
#include "edition/LicensingEdition.h"
#include "platform/runtime/Runtime.h"
#include "security/PKCS12TLSIdentityLoader.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace {

struct Arguments {
    orvant::LicensingEdition edition = orvant::LicensingEdition::ru;
    std::filesystem::path stateFolder;
};

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--edition" && (value == "ru" || value == "global")) {
            arguments.edition = value == "ru" ? orvant::LicensingEdition::ru : orvant::LicensingEdition::global;
        } else if (name == "--state") {
            arguments.stateFolder = value;
        } else {
            return std::nullopt;
        }
    }
    if (arguments.stateFolder.empty()) {
        return std::nullopt;
    }
    return arguments;
}

// Channels are read to their end and dropped: the browser sessions are not part of this host.
boost::asio::awaitable<void> drain(std::shared_ptr<orvant::WebSocketChannel> channel) {
    try {
        while (co_await channel->incoming()->next()) {
        }
    } catch (const std::exception&) {
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parse(argc, argv);
    if (!arguments) {
        std::cerr << "usage: orvant-web-test-host --edition ru|global --state DIR\n";
        return 2;
    }
    std::atomic<std::uint16_t> httpsPort{0};
    orvant::HTTPWebSocketServer::Configuration configuration;
    configuration.identity = orvant::PKCS12TLSIdentityLoader::generateIdentity(arguments->stateFolder / "TLS", "Orvant Web Test Host");
    configuration.edition = [edition = arguments->edition] { return edition; };
    configuration.metadataProvider = [&httpsPort] {
        orvant::ServerProbeMetadata metadata = orvant::ServerProbeMetadata::defaultValue(httpsPort.load());
        metadata.serverName = "Test Mac";
        metadata.serverUUID = "00000000-0000-4000-8000-000000000001";
        metadata.localIPs = {"127.0.0.1"};
        metadata.httpsPort = httpsPort.load();
        return metadata;
    };
    // The LAN list of this host probes nobody.
    orvant::LANServerScanner::Settings scan;
    scan.subnets = std::vector<std::string>{};
    scan.localAddresses = [] { return std::vector<std::string>{}; };
    configuration.scanner = orvant::LANServerScanner::create(scan);
    configuration.clientLog = std::make_shared<orvant::ClientDebugLog>(arguments->stateFolder / "client_debug.txt");
    configuration.wsHandler = drain;

    const auto server = orvant::HTTPWebSocketServer::create(std::move(configuration));
    httpsPort = server->port();
    server->start();
    std::cout << "{\"httpsPort\": " << server->port() << "}" << std::endl;

    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    server->stop();
    return server->waitUntilDrained(std::chrono::seconds(10)) ? 0 : 1;
}
