#pragma once

#include "platform/system/testing/EnvironmentOverride.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace orvant::testing {

// Points HOME at a fresh folder (and clears XDG_DATA_HOME) for the lifetime of the object.
class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& name)
        : path_(makeFolder(name))
        , environment_({{"HOME", path_.c_str()}, {"XDG_DATA_HOME", nullptr}}) {}
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path makeFolder(const std::string& name) {
        auto path = std::filesystem::temp_directory_path() /
                    ("orvant-home-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }

    std::filesystem::path path_;
    EnvironmentOverride environment_;
};

} // namespace orvant::testing
