/*
 * Checks that a settings store keeps typed values in a JSON file and that a second store opened on
 * the same path reads them back, as after a restart. The file sits in a subfolder that the fixture
 * names but does not create, so the first save has to make it. Further tests cover files the store
 * cannot use, which must keep their contents, and several threads writing at once.
 */
#include "platform/system/SettingsStore.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace orvant::system {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("settings-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        file_ = root_ / "Orvant" / "settings.json";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Reads the raw file past the store, so the tests see what is on disk and not what the store
    // holds in memory.
    std::string fileText() const {
        std::ifstream stream(file_);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    fs::path root_;
    fs::path file_;
};

TEST_F(SettingsStoreTest, TypedValuesSurviveARestartAndOtherTypesReadAsNothing) {
    {
        // The inner scope ends this store before the next one opens the file, so the later values
        // can come only from disk.
        SettingsStore store(file_);
        EXPECT_FALSE(store.contains("flag"));
        EXPECT_EQ(store.value<bool>("flag"), std::nullopt);
        // A stored false has to stay distinct from a missing flag, which reads as nullopt.
        store.set("flag", false);
        store.set("count", std::int64_t{-7});
        store.set("ratio", 0.25);
        store.set("name", std::string("Orvant"));
        store.set("gone", true);
        store.remove("gone");
    }
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    SettingsStore reopened(file_);
    EXPECT_EQ(reopened.value<bool>("flag"), false);
    EXPECT_EQ(reopened.value<std::int64_t>("count"), -7);
    EXPECT_EQ(reopened.value<double>("ratio"), 0.25);
    EXPECT_EQ(reopened.value<std::string>("name"), "Orvant");
    EXPECT_FALSE(reopened.contains("gone"));
    // A value of another type is no value of the asked type; an integer also reads as a number.
    EXPECT_EQ(reopened.value<bool>("name"), std::nullopt);
    EXPECT_EQ(reopened.value<std::string>("flag"), std::nullopt);
    // 0.25 is not cut to 0: a fraction gives nothing when an integer is asked for.
    EXPECT_EQ(reopened.value<std::int64_t>("ratio"), std::nullopt);
    EXPECT_EQ(reopened.value<double>("count"), -7.0);
}

TEST_F(SettingsStoreTest, AFileItCouldNotReadIsNeverOverwritten) {
    struct Case {
        const char* name;
        const char* contents; // nothing: a folder in the file's place
        fs::perms mode;
    };
    // The first two files are 0600, so only their contents can be at fault. The third holds a
    // valid object and is turned down for its mode, 0604, alone.
    const Case cases[] = {
        {"not JSON", "{x", fs::perms::owner_read | fs::perms::owner_write},
        {"a JSON array", "[]", fs::perms::owner_read | fs::perms::owner_write},
        {"open to others", "{}", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read},
        {"a folder", nullptr, fs::perms::owner_all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "Orvant");
        fs::create_directories(root_ / "Orvant");
        if (c.contents) {
            std::ofstream(file_) << c.contents;
        } else {
            fs::create_directory(file_);
        }
        fs::permissions(file_, c.mode, fs::perm_options::replace);

        ::testing::internal::CaptureStderr();
        // Capturing starts before the store is built, so the notice is found whether loading or
        // setting logs it.
        SettingsStore store(file_);
        store.set("flag", true);
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(store.value<bool>("flag"), true) << "kept in memory for this run";
        EXPECT_NE(log.find("for this run only"), std::string::npos) << log;
        if (c.contents) {
            // set has run by now, so unchanged text shows that the new value was not written over
            // the file.
            EXPECT_EQ(fileText(), c.contents);
        } else {
            EXPECT_TRUE(fs::is_directory(file_));
        }
    }
}

TEST_F(SettingsStoreTest, ConcurrentWritersLeaveEveryKeyInTheFile) {
    SettingsStore store(file_);
    std::vector<std::thread> writers;
    // Eight threads set 20 different keys each, 160 in all. If an older snapshot were saved after
    // a newer one, keys would be missing from the file, which only a reopened store reveals.
    for (int writer = 0; writer < 8; ++writer) {
        writers.emplace_back([&store, writer] {
            for (int key = 0; key < 20; ++key)
                store.set("w" + std::to_string(writer) + "k" + std::to_string(key), std::int64_t{key});
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    SettingsStore reopened(file_);
    for (int writer = 0; writer < 8; ++writer) {
        for (int key = 0; key < 20; ++key)
            EXPECT_EQ(reopened.value<std::int64_t>("w" + std::to_string(writer) + "k" + std::to_string(key)),
                      key);
    }
}

} // namespace
} // namespace orvant::system
