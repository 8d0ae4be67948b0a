/*
 * Turns the command line into one of two outcomes: a request answered on the standard streams,
 * after which the process exits, or a started application. `run` first sets process-wide state,
 * the signal handling and the edition, because the code after it reads that edition. It then takes
 * help, the check for unknown arguments, the one-shot requests and the start, in that order, and
 * the first that applies ends the run. The option tables feed only the check for unknown
 * arguments; the requests themselves are found by a plain scan of the arguments.
 */
#include "server-app/model/ServerMainRunner.h"

#include "edition/AppEditionConfig.h"
#include "platform/runtime/CompatibilityPatches.h"
#include "rendezvous/DeviceID.h"
#include "rendezvous/PublicWebLinks.h"
#include "security/PKCS12TLSIdentityLoader.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <exception>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace orvant::ServerMainRunner {
namespace {

// The label the application model gives its identity.
constexpr std::string_view identityLabel = "Orvant Server Unattended";

// With a string_view on one side, `==` compares characters, not pointers. The match is on the
// whole argument, so "--get-id=1" does not count as "--get-id".
bool hasOption(int argc, char** argv, std::string_view option) {
    return std::any_of(argv, argv + argc, [option](const char* argument) { return argument == option; });
}

// Printed on standard output for a help request and on standard error after an unknown argument. A
// new option needs a line here and an entry in `ownOptions`, or `firstUnknownArgument` refuses it.
constexpr std::string_view usage =
    "Usage: orvant-server [OPTION]...\n"
    "Shares this X11 desktop ($DISPLAY) with native viewers and browsers; without an option it starts the\n"
    "host with its tray item and settings window.\n"
    "\n"
    "Options:\n"
    "  --get-id                    print the device ID, the edition and the connect link, and exit\n"
    "  --generate-tls              make the host's TLS identity unless it exists, and exit\n"
    "  --background                start without showing the settings window (--autostart: the same, as\n"
    "                              the login entry starts it)\n"
    "  --print-temporary-password  print each temporary password on standard output\n"
    "  -h, --help                  print this text and exit\n"
    "Qt's own options (-platform, -display, ...) are taken as well.\n"
    "\n"
    "Settings read from the environment:\n"
    "  OV_PORT_OFFSET              added to every port the host listens on\n"
    "  OV_RU_SITE_URL, OV_GLOBAL_SITE_URL, OV_RU_RENDEZVOUS_URL, OV_GLOBAL_RENDEZVOUS_URL,\n"
    "  OV_RU_SUPPORT_ADDRESS, OV_GLOBAL_SUPPORT_ADDRESS, OV_RELAY_CA_FILE, OV_RELAY_PROOF_LABEL\n"
    "                              the deployment's site, relay nodes and support address (as in\n"
    "                              edition.json in the configuration folder)\n"
    "  OV_DEV_MODE                 1: the developer build's identity and folders\n"
    "  ORVANT_LOG_DEBUG            1: debug lines in the log\n"
    "  PLATFORM_WEB_DIR            a folder searched first for the browser client's files\n"
    "Test settings:\n"
    "  OV_TEST_LOGIN_CLOCK_FILE    an owner-only file of whole seconds the logins' clock runs ahead\n"
    "  OV_TEST_RESTART_TOOLS       the folder whose sudo and systemctl a restart runs instead of the\n"
    "                              system's\n";

// The program's own options; Qt's are checked apart.
constexpr std::string_view ownOptions[] = {"--get-id", "--generate-tls", "--background", "--autostart",
                                           "--print-temporary-password"};

// The options QApplication takes out of the arguments on X11, each with one dash or two; those of
// `qtOptionsWithValue` take the next argument, or a value after "=".
constexpr std::string_view qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// Names stand here without dashes, because `firstUnknownArgument` strips one or two before it
// looks them up.
constexpr std::string_view qtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",     "session",      "display", "name",          "title",
    "geometry",    "style",            "stylesheet",   "visual"};

template <std::size_t N>
bool contains(const std::string_view (&list)[N], std::string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The first argument after the program path that neither this program nor Qt takes; none when all are.
std::optional<std::string_view> firstUnknownArgument(int argc, char** argv) {
    // Index 0 is the program path. The body may also advance `i`, to step over an option's
    // separate value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // "-h" and "--help" are not in this table: `run` has answered them before this check is
        // reached.
        if (contains(ownOptions, argument))
            continue;
        std::string_view name = argument;
        if (name.starts_with("--"))
            name.remove_prefix(2);
        else if (name.starts_with("-"))
            name.remove_prefix(1);
        else
            return argument;
        // "--platform=xcb" has become "platform=xcb": `equals` is 8 and the part before it is
        // "platform". Without "=", `equals` is npos and substr keeps the whole name. A flag with a
        // value, such as "-sync=1", matches neither table and is refused.
        const std::size_t equals = name.find('=');
        if (equals == std::string_view::npos && contains(qtFlags, name))
            continue;
        if (contains(qtOptionsWithValue, name.substr(0, equals))) {
            // `++i` runs only when there is no "=", so "-display :1" skips ":1" and that value is
            // not judged as an argument. When the option comes last, `i` reaches `argc` and the
            // option itself is reported, its value being absent.
            if (equals == std::string_view::npos && ++i == argc)
                return argument;
            continue;
        }
        return argument;
    }
    return std::nullopt;
}

// Reads the current edition for both the edition line and the link, so `run` must have set it
// before.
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
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    std::cout << "Ensuring TLS identity exists for " << name << " edition..." << '\n' << std::flush;
    try {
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
    // Set before the first output, so that a reader who closes the pipe early does not end the
    // process even while the usage text is written.
    std::signal(SIGPIPE, SIG_IGN);
    CompatibilityPatches::repairConcurrencyMetadata();
    AppEditionConfig::setEdition(defaultEdition);
    // Help comes before the check for unknown arguments: "--help --nonsense" prints the text and
    // returns 0, not 2.
    if (hasOption(argc, argv, "--help") || hasOption(argc, argv, "-h")) {
        std::cout << usage << std::flush;
        return 0;
    }
    if (const std::optional<std::string_view> unknown = firstUnknownArgument(argc, argv)) {
        std::cerr << "orvant-server: unknown option '" << *unknown << "'\n" << usage << std::flush;
        return 2;
    }
    // With both one-shot options given, this one wins and no TLS identity is made.
    if (hasOption(argc, argv, "--get-id"))
        return printDeviceID();
    if (hasOption(argc, argv, "--generate-tls"))
        return ensureTLSIdentity(defaultEdition);
    CompatibilityPatches::repairConcurrencyMetadata();
    // The arguments are passed on unchanged, so options merely accepted above, such as
    // "--background", are still there for the application to read.
    return startApplication(argc, argv);
}

} // namespace orvant::ServerMainRunner
