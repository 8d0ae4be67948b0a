#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace orvant::testing {

// Points HOME at a fresh folder (and clears XDG_DATA_HOME) for the lifetime of the object.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("orvant-home-" + std::to_string(::getpid()) + "-" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        save("HOME", oldHome_);
        save("XDG_DATA_HOME", oldDataHome_);
        ::setenv("HOME", path_.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    ~TemporaryHome() {
        restore("HOME", oldHome_);
        restore("XDG_DATA_HOME", oldDataHome_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name)) {
            slot = value;
        }
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        slot ? ::setenv(name, slot->c_str(), 1) : ::unsetenv(name);
    }

    std::filesystem::path path_;
    std::optional<std::string> oldHome_;
    std::optional<std::string> oldDataHome_;
};

} // namespace orvant::testing
