#include "platform/system/AppSupportPaths.h"
#include "platform/system/tests/EnvironmentOverride.h"

#include <gtest/gtest.h>

namespace orvant::system {
namespace {

TEST(AppSupportPaths, FollowsXdgDataHomeOnlyWhenAbsolute) {
    struct Case {
        const char* xdgDataHome;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/xdg", "/data/xdg/Orvant"},
        {nullptr, "/home/tester/.local/share/Orvant"},
        {"", "/home/tester/.local/share/Orvant"},
        {"relative/data", "/home/tester/.local/share/Orvant"},
    };
    EnvironmentOverride home({{"HOME", "/home/tester"}});
    for (const Case& c : cases) {
        EnvironmentOverride xdg({{"XDG_DATA_HOME", c.xdgDataHome}});
        EXPECT_EQ(applicationSupportDirectory(), c.expected) << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
    }
}

} // namespace
} // namespace orvant::system
