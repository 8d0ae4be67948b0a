/*
 * Checks the desktop entry that starts the server at login, in a temporary folder that
 * XDG_CONFIG_HOME points to instead of the user's own configuration. Whether autostart is on is
 * read from that entry each time, while `setEnabled` writes or removes it and then notifies
 * observers. The tests wait for those notifications with a counting observer that may be called
 * from another thread.
 */
#include "platform/runtime/testing/Eventually.h"
#include "platform/system/testing/EnvironmentOverride.h"
#include "server-core/power/AutoLaunchManager.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace orvant {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CountingObserver final : public AutoLaunchObserver {
public:
    void autoLaunchDidChange() override {
        std::lock_guard guard(lock_);
        ++count_;
        changed_.notify_all();
    }
    // Compares with >=, so notifications that arrived before the wait began still count.
    bool waitFor(int count) {
        return testing::eventually(lock_, changed_, [&] { return count_ >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AutoLaunchManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvant-autostart-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // Set only once the folder's name is known; the optional lets TearDown end the override
        // before the folder is deleted.
        environment_.emplace(std::initializer_list<std::pair<const char*, const char*>>{
            {"XDG_CONFIG_HOME", directory_.c_str()}});
    }
    void TearDown() override {
        environment_.reset();
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    fs::path entry() const { return directory_ / "autostart" / "local.orvant.test.desktop"; }

    fs::path directory_;
    std::optional<EnvironmentOverride> environment_;
};

TEST_F(AutoLaunchManagerTest, EnablingWritesAQuotedEntryAndDisablingRemovesItBothTold) {
    // The space, the apostrophe and the double quotes make this a path that would break an
    // unquoted Exec line.
    AutoLaunchManager manager({"local.orvant.test", "/opt/Orvant Host/it's \"here\"/orvant-server"});
    auto observer = std::make_shared<CountingObserver>();
    manager.addObserver(observer);
    EXPECT_FALSE(manager.isEnabled());

    manager.setEnabled(true);
    EXPECT_TRUE(manager.isEnabled());
    const std::string text = readFile(entry());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    // The file holds two backslashes before each inner quote: one escapes the quote inside the
    // Exec argument, and the second escapes that backslash in the entry's string value.
    EXPECT_NE(text.find("\nExec=\"/opt/Orvant Host/it's \\\\\"here\\\\\"/orvant-server\" --autostart\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(observer->waitFor(1));

    manager.setEnabled(false);
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_TRUE(observer->waitFor(2));
    manager.setEnabled(false); // nothing installed: still told
    EXPECT_TRUE(observer->waitFor(3));
}

TEST_F(AutoLaunchManagerTest, EnabledFollowsTheFileAndItsHiddenKey) {
    AutoLaunchManager manager({"local.orvant.test", "/usr/bin/orvant-server"});
    // `setEnabled` is not called here, so the test has to create the autostart folder itself.
    fs::create_directories(entry().parent_path());
    // Hidden counts only inside the [Desktop Entry] group, and spaces around the key and value are
    // ignored. The last case stays enabled because its Hidden belongs to another group.
    const std::vector<std::pair<std::string, bool>> cases{
        {"[Desktop Entry]\nExec=x\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true \n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\n[Other Group]\nHidden=true\n", true},
    };
    for (const auto& [contents, enabled] : cases) {
        // Each write replaces the whole file while the manager stays the same, so a cached answer
        // would fail the next case.
        std::ofstream(entry()) << contents;
        EXPECT_EQ(manager.isEnabled(), enabled) << contents;
    }
}

TEST_F(AutoLaunchManagerTest, WithoutTheApplicationIdThereIsNoManager) {
    EXPECT_THROW(AutoLaunchManager({"", "/usr/bin/orvant-server"}), std::invalid_argument);
}

TEST_F(AutoLaunchManagerTest, AnEntryThatCannotBeWrittenFailsAndTellsNobody) {
    // A plain file in the folder's place stops the entry from being created even when the tests
    // run as root, which a permission change might not.
    std::ofstream(directory_ / "autostart") << "a file where the folder belongs";
    AutoLaunchManager manager({"local.orvant.test", "/usr/bin/orvant-server"});
    EXPECT_THROW(manager.setEnabled(true), fs::filesystem_error);
    EXPECT_FALSE(manager.isEnabled());
}

} // namespace
} // namespace orvant
