/*
 * Prepares process-wide state, then takes one of three paths: print the device's ID and connect
 * URL, make sure a TLS identity exists, or start the application. The two option paths return an
 * exit code without starting the application.
 */
#include "OrvantServerUI/ServerMainRunner.h"

#include "OrvantRendezvous/DeviceID.h"
#include "OrvantRendezvous/PublicWebLinks.h"
#include "edition/AppEditionConfig.h"
#include "platform/runtime/CompatibilityPatches.h"
#include "security/PKCS12TLSIdentityLoader.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace orvant::ServerMainRunner {
namespace {

// The label the application model gives its identity.
constexpr std::string_view identityLabel = "Orvant Server Unattended";

// Matches whole arguments only: "--get-id=1" does not count as "--get-id".
bool hasOption(int argc, char** argv, std::string_view option) {
    return std::any_of(argv, argv + argc, [option](const char* argument) { return argument == option; });
}

int printDeviceID() {
    const DeviceID id = DeviceID::current();
    const AppEditionConfig edition = AppEditionConfig::current();
    std::cout << "Device ID: " << id.formatted() << '\n'
              << "Plain ID: " << id.plainString() << '\n'
              << "Edition: " << rawValue(edition.edition()) << '\n'
              << "Connect URL: " << PublicWebLinks::webConnectURL(edition, id.plainString()).string() << '\n'
              << std::flush;
    return 0;
}

int ensureTLSIdentity(LicensingEdition edition) {
    std::string name(rawValue(edition));
    // The parameter is unsigned char because toupper is undefined for negative char values other
    // than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    std::cout << "Ensuring TLS identity exists for " << name << " edition..." << '\n' << std::flush;
    try {
        // The returned identity is not needed; a failure becomes a message on stderr and exit code
        // 1.
        PKCS12TLSIdentityLoader::getOrCreateDefaultIdentity(identityLabel);
    } catch (const std::exception& error) {
        std::cerr << "Failed to generate TLS identity: " << error.what() << '\n' << std::flush;
        return 1;
    }
    std::cout << "TLS Identity is ready (server-identity.p12)." << '\n' << std::flush;
    return 0;
}

} // namespace

int run(LicensingEdition defaultEdition, int& argc, char** argv, const ApplicationStart& startApplication) {
    // Otherwise a write to a socket or pipe closed at the other end would kill the process;
    // ignored, the write fails with an error.
    std::signal(SIGPIPE, SIG_IGN);
    CompatibilityPatches::repairConcurrencyMetadata();
    // Has to precede the options, since printDeviceID() reads the current edition.
    AppEditionConfig::setEdition(defaultEdition);
    // Checked first, so with both options given only the ID is printed.
    if (hasOption(argc, argv, "--get-id"))
        return printDeviceID();
    if (hasOption(argc, argv, "--generate-tls"))
        return ensureTLSIdentity(defaultEdition);
    CompatibilityPatches::repairConcurrencyMetadata();
    return startApplication(argc, argv);
}

} // namespace orvant::ServerMainRunner
