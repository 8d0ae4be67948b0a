#include "platform/system/AppSupportPaths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orvant::system {
namespace {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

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
    ScopedEnvironment home("HOME", "/home/tester");
    for (const Case& c : cases) {
        ScopedEnvironment xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(applicationSupportDirectory(), c.expected) << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
    }
}

} // namespace
} // namespace orvant::system
