#include "edition/AppEditionConfig.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/SettingsStore.h"
#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "security/FilePasswordVerifierStore.h"
#include "server-app/model/StartupCredentials.h"
#include "web-bridge/testing/WebTestSupport.h"

#include <boost/asio/ip/tcp.hpp>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An offset for the edition's four ports under which none of them is taken now.
std::uint16_t freePortOffset(const AppEditionConfig& edition) {
    boost::asio::io_context io;
    for (unsigned attempt = 0; attempt < 200; ++attempt) {
        const auto offset = static_cast<std::uint16_t>(1000 + (static_cast<unsigned>(::getpid()) * 7 + attempt * 53) % 15000);
        bool free = true;
        for (std::uint16_t base : {edition.defaultHttpPort(), edition.defaultHttpsPort(), edition.defaultControlPort(),
                                   edition.defaultMediaPort()}) {
            boost::system::error_code error;
            boost::asio::ip::tcp::acceptor probe(io);
            probe.open(boost::asio::ip::tcp::v6(), error);
            if (!error) {
                probe.bind({boost::asio::ip::tcp::v6(), static_cast<std::uint16_t>(base + offset)}, error);
            }
            free = free && !error;
        }
        if (free) {
            return offset;
        }
    }
    throw std::runtime_error("no free ports for the program");
}

// What `descriptor` gives until `wanted` has come or it ends; a minute at most (a hang guard only).
std::string readUntil(int descriptor, const std::string& wanted) {
    std::string read;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (read.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{descriptor, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        read.append(buffer, static_cast<std::size_t>(count));
    }
    return read;
}

// The real program in the background on the test display, with folders of its own, the relay out of
// reach and the system's buses too, and the ru edition's ports moved to free ones.
TEST(ServerProgramTest, ServesTheBrowserClientOverHTTPSAndStopsCleanlyOnSIGTERM) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    testing::TemporaryFolder folder;
    const fs::path nowhere = folder.path() / "no-bus";
    const fs::path runtime = folder.path() / "runtime";
    const fs::path temporary = folder.path() / "tmp";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(temporary);
    EnvironmentOverride environment{{"OV_DEV_MODE", nullptr},
                                    {"OV_PORT_OFFSET", nullptr},
                                    {"HOME", folder.path().c_str()},
                                    {"XDG_DATA_HOME", (folder.path() / "data").c_str()},
                                    {"XDG_CONFIG_HOME", (folder.path() / "config").c_str()},
                                    {"XDG_STATE_HOME", (folder.path() / "state").c_str()},
                                    {"XDG_RUNTIME_DIR", runtime.c_str()},
                                    {"QT_QPA_PLATFORM", "xcb"}};
    const AppEditionConfig edition = AppEditionConfig::ru();
    const std::uint16_t offset = freePortOffset(edition);
    const auto httpsPort = static_cast<std::uint16_t>(edition.defaultHttpsPort() + offset);

    system::SettingsStore(system::configurationDirectory() / system::SettingsStore::standardFileName)
        .set<bool>("orvant.server.ru.allowConnectByID", false);
    fs::create_directories(system::applicationSupportDirectory());
    FilePasswordVerifierStore(system::applicationSupportDirectory() / PermanentPasswordRules::verifierFileName)
        .save(PasswordVerifier::create("program-test-password", 1000));

    system::ChildProcessLaunch launch(ORVANT_SERVER_PROGRAM, {"--background"});
    launch.captureOutput = true;
    launch.endWithParent = true;
    launch.environment = {{"OV_PORT_OFFSET", std::to_string(offset)},
                          {"OV_RU_RENDEZVOUS_URL", "wss://127.0.0.1:9/ws"},
                          {"OV_GLOBAL_RENDEZVOUS_URL", "wss://127.0.0.1:9/ws"},
                          // Its temporary files stay in the test's folder; the one-instance lock and socket live
                          // in the runtime folder above, so another host of the same user elsewhere is not this one.
                          {"TMPDIR", temporary.string()},
                          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + nowhere.string()},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.string()}};
    system::ChildProcess program = system::ChildProcess::start(launch);

    // The program says when its HTTPS listener is up; then the page is fetched.
    const std::string listening = "HTTP/WebSocket server listening on port " + std::to_string(httpsPort) + "\n";
    std::string log = readUntil(program.standardErrorDescriptor(), listening);
    std::string answer;
    if (log.find(listening) != std::string::npos) {
        testing::WebTestClient client(httpsPort);
        EXPECT_TRUE(client.connected());
        client.write(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        answer = client.readAll();
    }
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const system::ChildProcessOutput ended = program.communicate();
    log += ended.standardError;
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 300) << log;
    EXPECT_NE(answer.find("<!DOCTYPE html>"), std::string::npos) << answer.substr(0, 300);
    EXPECT_EQ(ended.exitStatus, 0) << log;
    EXPECT_NE(log.find("Native server status: stopped"), std::string::npos) << log;
}

} // namespace
} // namespace orvant
