// The host's web server on a free loopback port, for the browser client's tests: the real listener,
// routes, page rewriting and built-in client files of one edition, with a fresh TLS identity and a client
// log in a folder of its own. It prints {"httpsPort": N} once it accepts connections and stops when its
// standard input closes.
//   orvant-web-test-host --edition ru|global --state DIR [--password PASSWORD] [--name NAME] [--uuid UUID]
//                        [--lan-scan-port PORT]
// --name and --uuid give the host's self-description another name and identifier, so that several hosts
// can run side by side. With --lan-scan-port its LAN list scans 127.0.0.0/24 on that port (and its own);
// without, it probes nobody. With it, the first line comes once the scan the server starts when it is
// ready is over: every address of 127.0.0.0/24 on its own port is this server, so that scan sends it up to
// half of its probes in flight at once, all from 127.0.0.1 like the browser, far beyond the share of one
// address (a host on a LAN gets one probe of its own per port); a page requested meanwhile can lose its
// connection to them.
// With a password the browser sessions run too, on the desktop of $DISPLAY (its main display captured,
// input and clipboard on it), signed with a fresh host identity whose raw Ed25519 public key the first
// line also gives: {"httpsPort": N, "hostIdentityKey": "<base64>"}; its logins have a lock-out of their
// own. Without one, channels are read to their end and dropped.
#include "edition/AppEditionConfig.h"
#include "edition/LicensingEdition.h"
#include "platform/runtime/Runtime.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/PasswordAuthStore.h"
#include "rendezvous/SessionResumeTokens.h"
#include "security/Base64.h"
#include "security/Ed25519Key.h"
#include "security/PKCS12TLSIdentityLoader.h"
#include "web-bridge/OrvantWebServer.h"
#include "web-bridge/http/ClientDebugLog.h"
#include "web-bridge/http/HTTPWebSocketServer.h"
#include "web-bridge/lan/LANServerScanner.h"
#include "web-bridge/lan/ServerProbeMetadata.h"
#include "web-bridge/sessions/WebSessionCoordinator.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>

namespace {

struct Arguments {
    orvant::LicensingEdition edition = orvant::LicensingEdition::ru;
    std::filesystem::path stateFolder;
    std::optional<std::string> password;
    std::string serverName = "Test Mac";
    std::string serverUUID = "00000000-0000-4000-8000-000000000001";
    std::optional<std::uint16_t> lanScanPort;
};

std::optional<std::uint16_t> portOf(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--edition" && (value == "ru" || value == "global")) {
            arguments.edition = value == "ru" ? orvant::LicensingEdition::ru : orvant::LicensingEdition::global;
        } else if (name == "--state") {
            arguments.stateFolder = value;
        } else if (name == "--password" && !value.empty()) {
            arguments.password = value;
        } else if (name == "--name" && !value.empty()) {
            arguments.serverName = value;
        } else if (name == "--uuid" && !value.empty()) {
            arguments.serverUUID = value;
        } else if (name == "--lan-scan-port" && portOf(value)) {
            arguments.lanScanPort = portOf(value);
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

// Joins the server's start-up scan (or starts the one it will join) and returns when it is over.
void waitForTheFirstScan(const orvant::HTTPWebSocketServer::Configuration& configuration) {
    std::promise<void> over;
    configuration.scanner->discoverPeers(configuration.metadataProvider(), false,
                                         [&over](std::vector<orvant::DiscoveredLanPeer>) { over.set_value(); });
    over.get_future().wait();
}

void waitForStandardInputToClose() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

int serveWithoutSessions(orvant::HTTPWebSocketServer::Configuration configuration,
                         std::atomic<std::uint16_t>& httpsPort, bool scans) {
    configuration.wsHandler = drain;
    const orvant::HTTPWebSocketServer::Configuration scanning = configuration;
    const auto server = orvant::HTTPWebSocketServer::create(std::move(configuration));
    httpsPort = server->port();
    server->start();
    if (scans)
        waitForTheFirstScan(scanning);
    std::cout << "{\"httpsPort\": " << server->port() << "}" << std::endl;
    waitForStandardInputToClose();
    server->stop();
    return server->waitUntilDrained(std::chrono::seconds(10)) ? 0 : 1;
}

// The web server as the application runs it: the facade with the coordinator of every browser session.
int serveWithSessions(const Arguments& arguments, orvant::HTTPWebSocketServer::Configuration listener,
                      std::atomic<std::uint16_t>& httpsPort) {
    const orvant::HTTPWebSocketServer::Configuration scanning = listener;
    orvant::HostIdentityManager identity(orvant::HostIdentityManager::defaultAccount, arguments.stateFolder);
    const orvant::Ed25519PrivateKey hostKey = identity.getOrCreatePrivateKey();
    const orvant::Ed25519PrivateKey::PublicKey publicKey = hostKey.publicKey();

    orvant::SessionResumeTokens resumeTokens;
    orvant::PasswordAuthStore logins{resumeTokens};

    // No toolkit here, so no clipboard: the sessions leave it alone.
    orvant::WebSessionEnvironment environment = orvant::WebSessionEnvironment::system(nullptr);
    environment.lockout.remainingSeconds = [&logins] { return logins.nativeLoginLockout(); };
    environment.lockout.recordFailure = [&logins] { logins.recordNativeLoginFailure(); };
    environment.lockout.recordSuccess = [&logins] { logins.recordNativeLoginSuccess(); };
    environment.diagnosticsFolder = arguments.stateFolder;
    environment.pastedImagesFolder = arguments.stateFolder / "paste";

    orvant::OrvantWebServer::Configuration configuration{
        .verifier = orvant::PasswordVerifier::create(*arguments.password, 1000)};
    configuration.identity = listener.identity;
    configuration.port = 0;
    configuration.httpsPort = 0;
    // This desktop has no virtual displays: its main display is the one shared.
    configuration.allowPhysicalFallback = true;
    configuration.metadataProvider = listener.metadataProvider;
    configuration.makeCoordinator = orvant::WebSessionCoordinator::factory(std::move(environment));
    configuration.listenerDefaults = std::move(listener);
    const auto server = orvant::OrvantWebServer::create(std::move(configuration));

    orvant::WebSessionProviders providers = server->providers();
    providers.hostIdentityKeyProvider = [publicKey] {
        return std::optional<orvant::Bytes>(orvant::Bytes(publicKey.begin(), publicKey.end()));
    };
    providers.hostIdentitySigner = [hostKey](orvant::ByteView payload) {
        const std::optional<orvant::Ed25519PrivateKey::Signature> signature = hostKey.sign(payload);
        if (!signature) {
            throw std::runtime_error("the host identity could not sign");
        }
        return orvant::Bytes(signature->begin(), signature->end());
    };
    server->setProviders(std::move(providers));
    server->start();
    httpsPort = server->httpsServer()->port();
    if (arguments.lanScanPort)
        waitForTheFirstScan(scanning);
    std::cout << "{\"httpsPort\": " << httpsPort.load() << ", \"hostIdentityKey\": \""
              << orvant::base64::encode(publicKey) << "\"}" << std::endl;
    waitForStandardInputToClose();
    server->stopSync();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parse(argc, argv);
    if (!arguments) {
        std::cerr << "usage: orvant-web-test-host --edition ru|global --state DIR [--password PASSWORD]"
                     " [--name NAME] [--uuid UUID] [--lan-scan-port PORT]\n";
        return 2;
    }
    // The process's edition: what the browser sessions tell their clients is in its words.
    orvant::AppEditionConfig::setCurrent(arguments->edition == orvant::LicensingEdition::ru ? orvant::AppEditionConfig::ru()
                                                                                           : orvant::AppEditionConfig::global());
    std::atomic<std::uint16_t> httpsPort{0};
    orvant::HTTPWebSocketServer::Configuration configuration;
    configuration.identity =
        orvant::PKCS12TLSIdentityLoader::generateIdentity(arguments->stateFolder / "TLS", "Orvant Web Test Host");
    configuration.edition = [edition = arguments->edition] { return edition; };
    configuration.metadataProvider = [&httpsPort, name = arguments->serverName, uuid = arguments->serverUUID] {
        orvant::ServerProbeMetadata metadata = orvant::ServerProbeMetadata::defaultValue(httpsPort.load());
        metadata.serverName = name;
        metadata.serverUUID = uuid;
        metadata.localIPs = {"127.0.0.1"};
        metadata.httpsPort = httpsPort.load();
        // Nothing serves Screen Sharing here, as in the application.
        metadata.vncAvailable = false;
        return metadata;
    };
    orvant::LANServerScanner::Settings scan;
    scan.localAddresses = [] { return std::vector<std::string>{}; };
    if (arguments->lanScanPort) {
        scan.subnets = std::vector<std::string>{"127.0.0"};
        scan.editionPorts = {*arguments->lanScanPort};
    } else {
        scan.subnets = std::vector<std::string>{};
    }
    configuration.scanner = orvant::LANServerScanner::create(scan);
    configuration.clientLog = std::make_shared<orvant::ClientDebugLog>(arguments->stateFolder / "client_debug.txt");
    if (arguments->password) {
        return serveWithSessions(*arguments, std::move(configuration), httpsPort);
    }
    return serveWithoutSessions(std::move(configuration), httpsPort, arguments->lanScanPort.has_value());
}
