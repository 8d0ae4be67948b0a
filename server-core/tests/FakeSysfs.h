/*
 * Builds a throwaway directory tree that stands in for the kernel's power-supply folder, one
 * subfolder per supply and one file per attribute. The constructor creates and fills it, `set`
 * replaces its contents, and the destructor deletes it.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace orvant {

using Supply = std::map<std::string, std::string>; // attribute file -> content

// A power-supply tree in a temporary folder, shaped as the kernel's; `set` rewrites it.
class FakeSysfs {
public:
    explicit FakeSysfs(const std::map<std::string, Supply>& supplies = {}) {
        char pattern[] = "/tmp/orvant-sysfs-XXXXXX";
        root_ = ::mkdtemp(pattern);
        set(supplies);
    }
    ~FakeSysfs() { std::filesystem::remove_all(root_); }
    // The folder belongs to one object; a copy would delete it while the other still uses it.
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    // Clears the old entries first, so supplies left out disappear, while the root path stays
    // valid for its readers.
    void set(const std::map<std::string, Supply>& supplies) {
        for (const auto& entry : std::filesystem::directory_iterator(root_))
            std::filesystem::remove_all(entry.path());
        for (const auto& [name, attributes] : supplies) {
            std::filesystem::create_directories(root_ / name);
            for (const auto& [file, content] : attributes)
                std::ofstream(root_ / name / file) << content << "\n";
        }
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

} // namespace orvant
