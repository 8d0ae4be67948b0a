/*
 * Points the process's system bus address at a socket path of its own, through a GoogleTest
 * environment registered during static initialisation and set up before the first test.
 */
#include "platform/discovery/tests/TestSystemBus.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace orvant::testing {

// The process ID keeps test programs running side by side apart.
std::filesystem::path testSystemBusFolder() {
    return std::filesystem::temp_directory_path() / ("orvant-avahi-" + std::to_string(getpid()));
}

namespace {

class TestSystemBusEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string address = "unix:path=" + (testSystemBusFolder() / "bus").string();
        // The 1 replaces an inherited address.
        ASSERT_EQ(setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1), 0);
    }
};

// GoogleTest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TestSystemBusEnvironment);

} // namespace
} // namespace orvant::testing
