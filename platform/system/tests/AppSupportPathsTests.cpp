/*
 * Checks how the application's folders and the downloads folder follow from environment variables
 * and user-dirs.dirs. Both tests are tables: each row sets up its surroundings through
 * EnvironmentOverride or real files, calls the function and compares the path. The first needs no
 * folders on disk, while the second builds a small home of its own.
 */
#include "platform/system/AppSupportPaths.h"
#include "platform/system/testing/EnvironmentOverride.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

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
    // Unset, empty and relative values must all lead to the default path; the absolute one is
    // followed, with the application's folder name appended.
    const Case cases[] = {{"/data/xdg", true}, {nullptr, false}, {"", false}, {"relative/data", false}};
    EnvironmentOverride home({{"HOME", "/home/tester"}});
    for (const Folder& folder : folders) {
        for (const Case& c : cases) {
            // Lives for one iteration, so the variable is restored before the next case, while
            // HOME stays fixed for the predictable defaults.
            EnvironmentOverride xdg({{folder.variable, c.value}});
            EXPECT_EQ(folder.folder(), c.followed ? "/data/xdg/Orvant" : folder.defaultPath)
                << folder.variable << "=" << (c.value ? c.value : "(unset)");
        }
    }
}

TEST(AppSupportPaths, DownloadsAreTheXdgFolderElseDownloadsElseTheTemporaryFolder) {
    // The process ID keeps test processes running at the same time apart; leftovers under a reused
    // ID are cleared first.
    const auto root =
        std::filesystem::temp_directory_path() / ("orvant-downloads-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    const auto home = root / "home";
    const auto temporary = root / "tmp";
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "Téléchargements");
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_directories(temporary);
    // XDG_CONFIG_HOME is unset so that the lookup has to use .config under the home folder, where
    // the cases write their file. TMPDIR steers the last fallback into the test's own tree.
    EnvironmentOverride environment(
        {{"HOME", home.c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"TMPDIR", temporary.c_str()}});
    struct Case {
        const char* line; // in user-dirs.dirs, or none
        bool usualFolder; // ~/Downloads exists
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"", true, home / "Téléchargements"},
        {"XDG_DOWNLOAD_DIR=\"\"", true, home / "Downloads"},
        {nullptr, true, home / "Downloads"},
        {nullptr, false, temporary},
        // A folder that does not exist, and the home folder itself (the user switched the folder off).
        {"XDG_DOWNLOAD_DIR=\"$HOME/Missing\"", false, temporary},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", true, home / "Downloads"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(home / ".config" / "user-dirs.dirs");
        if (c.line) {
            // The stream is a temporary, closed at the end of the statement, so the text is on
            // file before the lookup. The comment and the desktop entry ahead of the line must be
            // skipped.
            std::ofstream(home / ".config" / "user-dirs.dirs")
                << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                << c.line << "\n";
        }
        // This removes a folder only when it is empty, which holds here, and a missing one is no
        // error.
        std::filesystem::remove(home / "Downloads");
        if (c.usualFolder) {
            std::filesystem::create_directory(home / "Downloads");
        }
        EXPECT_EQ(downloadsDirectory(), c.expected) << (c.line ? c.line : "(no file)");
    }
    // A path written out in full, without $HOME and outside the home folder, must be accepted too.
    const auto absolute = root / "elsewhere";
    std::ofstream(home / ".config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << absolute.string() << "\"\n";
    EXPECT_EQ(downloadsDirectory(), absolute);
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace orvant::system
