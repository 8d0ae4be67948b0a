#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvant::system {

template <class T>
concept SettingsValue = std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::string>;

// The stand-in for user defaults: one JSON object of settings keyed by text, held in memory and written
// back to its file (atomically, owner-only) on every change. Any thread may read and write.
//
// The file is read as an owner-only file (OwnerOnlyFile: ours, 0600, no link, at most sizeLimit). One that
// exists but cannot be read that way, or is not a JSON object, is never overwritten (it may hold settings a
// later fix can recover): the store then starts empty, keeps its changes for this run only and logs why.
// Failed writes are logged, not reported; the value stays in memory for this run.
class SettingsStore {
public:
    static constexpr std::string_view standardFileName = "settings.json";
    static constexpr std::size_t sizeLimit = 1024 * 1024;

    // The process's store: standardFileName in configurationDirectory(), read on first use.
    static SettingsStore& standard();

    // Reads `file` now; no file is an empty store.
    explicit SettingsStore(std::filesystem::path file);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // The value under `key` when it has type T (an integer stored is also a double); nothing when it is
    // absent or of another type.
    template <SettingsValue T> std::optional<T> value(std::string_view key) const;
    bool contains(std::string_view key) const;

    template <SettingsValue T> void set(std::string_view key, const T& value);
    void remove(std::string_view key);

private:
    struct State;

    void keepInMemory(std::string_view reason);
    void persist(std::uint64_t generation, std::string contents);

    std::filesystem::path file_;
    // Guards the values and their generation; never held during a file write.
    mutable std::mutex stateLock_;
    std::unique_ptr<State> state_;
    // Serialises writes so that an older snapshot never replaces a newer one.
    std::mutex writeLock_;
    std::uint64_t writtenGeneration_ = 0;
};

} // namespace orvant::system
