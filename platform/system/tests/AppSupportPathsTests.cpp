#include "platform/system/AppSupportPaths.h"
#include "platform/system/testing/EnvironmentOverride.h"

#include <gtest/gtest.h>

namespace orvant::system {
namespace {

TEST(AppSupportPathsTest, FollowTheirXdgVariableOnlyWhenAbsolute) {
    struct Folder {
        const char* variable;
        std::filesystem::path (*folder)();
        const char* defaultPath;
    };
    const Folder folders[] = {
        {"XDG_DATA_HOME", applicationSupportDirectory, "/home/tester/.local/share/Orvant"},
        {"XDG_CONFIG_HOME", configurationDirectory, "/home/tester/.config/Orvant"},
        {"XDG_STATE_HOME", stateDirectory, "/home/tester/.local/state/Orvant"},
    };
    struct Case {
        const char* value;
        bool followed;
    };
    const Case cases[] = {{"/data/xdg", true}, {nullptr, false}, {"", false}, {"relative/data", false}};
    EnvironmentOverride home({{"HOME", "/home/tester"}});
    for (const Folder& folder : folders) {
        for (const Case& c : cases) {
            EnvironmentOverride xdg({{folder.variable, c.value}});
            EXPECT_EQ(folder.folder(), c.followed ? "/data/xdg/Orvant" : folder.defaultPath)
                << folder.variable << "=" << (c.value ? c.value : "(unset)");
        }
    }
}

} // namespace
} // namespace orvant::system
