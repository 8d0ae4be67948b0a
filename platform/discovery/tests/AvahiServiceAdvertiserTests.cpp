#include "platform/discovery/AvahiServiceAdvertiser.h"
#include "platform/discovery/tests/TestSystemBus.h"
#include "platform/runtime/testing/Eventually.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvant::testing {
namespace {

namespace fs = std::filesystem;

std::string runCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

// Starts `command` under /bin/sh in place of a child of this process, so the child's id is the
// command's own and the test can end and reap it. The child starts with no signal blocked or ignored
// whatever the test runner handed down, so SIGTERM ends it.
pid_t spawn(const std::string& command) {
    const std::string script = "exec " + command;
    pid_t child = fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGTERM, SIG_DFL);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// Ends a child: SIGTERM, then SIGKILL if it is still there after two seconds.
void stop(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 20; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A private system bus and an avahi-daemon inside a network namespace of its own, whose only link is a
// veth pair: its multicast never leaves the namespace. Skips when this machine cannot make one.
class AvahiServiceAdvertiserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make a network namespace";
        for (const char* tool : {"dbus-daemon", "avahi-daemon", "avahi-browse", "unshare", "ip"})
            if (runCommand(std::string("command -v ") + tool).empty())
                GTEST_SKIP() << tool << " is not installed";
        directory_ = testSystemBusFolder();
        fs::create_directories(directory_);
        const std::string dir = directory_.string();
        std::ofstream(directory_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << dir
            << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/><allow "
               "eavesdrop=\"true\"/>"
               "</policy></busconfig>\n";
        std::ofstream(directory_ / "avahi.conf")
            << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=v0\n"
               "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
               "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        bus_ = "unix:path=" + dir + "/bus";
        children_.push_back(spawn("dbus-daemon --config-file=" + dir + "/bus.conf --nofork --nopidfile >" +
                                  dir + "/dbus.log 2>&1"));
        children_.push_back(
            spawn("env DBUS_SYSTEM_BUS_ADDRESS=" + bus_ +
                  " unshare --net --mount sh -c 'mkdir -p /run/avahi-daemon && "
                  "mount -t tmpfs none /run/avahi-daemon && ip link set lo up && "
                  "ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
                  "ip addr add 169.254.10.1/16 dev v0 && exec avahi-daemon --no-drop-root --no-chroot "
                  "--no-rlimits -f " +
                  dir + "/avahi.conf' >" + dir + "/avahi.log 2>&1"));
        for (int i = 0; i < 50 && readFile(directory_ / "avahi.log").find("Server startup complete") ==
                                      std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (readFile(directory_ / "avahi.log").find("Server startup complete") == std::string::npos)
            GTEST_SKIP() << "avahi-daemon did not start in a namespace: "
                         << readFile(directory_ / "avahi.log");
    }

    void TearDown() override {
        if (directory_.empty())
            return;
        for (pid_t child : children_)
            stop(child);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // The resolved "_orvant._tcp" services as avahi-browse prints them, one line each.
    std::string browse() {
        return runCommand("DBUS_SYSTEM_BUS_ADDRESS=" + bus_ +
                          " timeout 10 avahi-browse -p -t -r -k _orvant._tcp");
    }

    // Whether avahi-browse comes to list (or, with `listed` false, to leave out) the service.
    bool eventuallyListed(const std::string& name, std::uint16_t port, bool listed = true) {
        const std::string wanted = ";" + name + ";_orvant._tcp;local;vm.local;";
        return eventually([&] {
            std::string output = browse();
            bool found = false;
            for (std::size_t at = output.find(wanted); at != std::string::npos;
                 at = output.find(wanted, at + 1))
                found =
                    found ||
                    output.substr(at, output.find('\n', at) - at).find(";" + std::to_string(port) + ";") !=
                        std::string::npos;
            return found == listed;
        });
    }

    fs::path directory_;
    std::string bus_;
    std::vector<pid_t> children_;
};

TEST_F(AvahiServiceAdvertiserTest, AdvertisesWhileRegisteredAndWithdrawsAfter) {
    auto advertiser = std::make_shared<AvahiServiceAdvertiser>();
    auto registration = advertiser->advertise("_orvant._tcp", "OrvantTest", 4242);
    EXPECT_TRUE(eventuallyListed("OrvantTest", 4242)) << browse();

    registration.reset();
    EXPECT_TRUE(eventuallyListed("OrvantTest", 4242, false)) << browse();
}

TEST_F(AvahiServiceAdvertiserTest, ATakenNameGivesWayToTheAlternative) {
    auto advertiser = std::make_shared<AvahiServiceAdvertiser>();
    auto first = advertiser->advertise("_orvant._tcp", "OrvantTest", 4242);
    ASSERT_TRUE(eventuallyListed("OrvantTest", 4242));
    auto second = advertiser->advertise("_orvant._tcp", "OrvantTest", 4343);
    // avahi-browse writes the space and the "#" of "OrvantTest #2" as decimal escapes.
    EXPECT_TRUE(eventuallyListed("OrvantTest\\032\\0352", 4343)) << browse();
}

TEST(AvahiServiceAdvertiserWithoutDaemonTest, AdvertisesNothingAndDoesNotFail) {
    // No bus listens at the test bus's address: only the tests with a daemon start one.
    auto advertiser = std::make_shared<AvahiServiceAdvertiser>();
    EXPECT_TRUE(advertiser->advertise("_orvant._tcp", "OrvantTest", 4242));
    EXPECT_TRUE(advertiser->advertise("_orvant._tcp", "OrvantTest", 4243));
}

} // namespace
} // namespace orvant::testing
