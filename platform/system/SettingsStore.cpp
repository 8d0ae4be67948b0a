/*
 * Keeps a JSON object in memory as the truth for readers and writes the whole of it back after a
 * change. A change runs in two stages: under stateLock_ the value is altered, numbered and dumped
 * to text, then persist() writes that text under writeLock_. Readers therefore don't wait for the
 * disk, and the generation number settles which snapshot wins when writers overtake each other.
 */
#include "platform/system/SettingsStore.h"

#include "platform/log/Logger.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFileRead.h"

#include <cerrno>
#include <nlohmann/json.hpp>

namespace orvant::system {

namespace fs = std::filesystem;

namespace {

constexpr Logger logger("local.orvant.server", "Settings");

} // namespace

struct SettingsStore::State {
    nlohmann::json values = nlohmann::json::object();
    std::uint64_t generation = 0;
    // False when the file on disk could not be read: it is then left alone.
    bool writable = true;
};

SettingsStore& SettingsStore::standard() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static SettingsStore store(configurationDirectory() / standardFileName);
    return store;
}

SettingsStore::SettingsStore(fs::path file)
    : file_(std::move(file))
    , state_(std::make_unique<State>()) {
    const OwnerOnlyFileRead read = readOwnerOnlyFileIfPresent(file_, sizeLimit);
    if (read.outcome != OwnerOnlyFileRead::Outcome::contents) {
        if (read.outcome == OwnerOnlyFileRead::Outcome::unreadable) {
            keepInMemory(read.reason);
        }
        return;
    }
    // With exceptions turned off, malformed text (an empty file too) yields a discarded value,
    // which is no object, so the check below covers bad syntax as well as a top-level array.
    nlohmann::json parsed = nlohmann::json::parse(read.contents, nullptr, false);
    if (!parsed.is_object()) {
        keepInMemory("not a JSON object");
        return;
    }
    state_->values = std::move(parsed);
}

// Defined here because unique_ptr needs the complete State to delete it.
SettingsStore::~SettingsStore() = default;

void SettingsStore::keepInMemory(std::string_view reason) {
    state_->writable = false;
    logger.error("Settings file {} cannot be used ({}); changes are kept for this run only", file_.string(),
                 reason);
}

template <SettingsValue T> std::optional<T> SettingsStore::value(std::string_view key) const {
    std::lock_guard guard(stateLock_);
    const auto found = state_->values.find(key);
    if (found == state_->values.end()) {
        return std::nullopt;
    }
    const nlohmann::json& stored = *found;
    if constexpr (std::is_same_v<T, bool>) {
        if (stored.is_boolean())
            return stored.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        // The parser stores non-negative integers as unsigned, so the upper range is checked
        // before converting: 9223372036854775807 is returned, 9223372036854775808 gives nothing
        // instead of wrapping to a negative number.
        if (stored.is_number_integer() &&
            (!stored.is_number_unsigned() || stored.get<std::uint64_t>() <= INT64_MAX))
            return stored.get<std::int64_t>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (stored.is_number())
            return stored.get<double>();
    } else {
        if (stored.is_string())
            return stored.get<std::string>();
    }
    return std::nullopt;
}

bool SettingsStore::contains(std::string_view key) const {
    std::lock_guard guard(stateLock_);
    return state_->values.contains(key);
}

template <SettingsValue T> void SettingsStore::set(std::string_view key, const T& value) {
    std::uint64_t generation = 0;
    std::string contents;
    {
        std::lock_guard guard(stateLock_);
        state_->values[std::string(key)] = value;
        if (!state_->writable)
            return;
        // Number and snapshot are taken under one lock, so a higher generation always holds the
        // later state.
        generation = ++state_->generation;
        contents = state_->values.dump(2) + "\n";
    }
    persist(generation, std::move(contents));
}

void SettingsStore::remove(std::string_view key) {
    std::uint64_t generation = 0;
    std::string contents;
    {
        std::lock_guard guard(stateLock_);
        // The erase comes first so that it takes effect in memory even when the file must be left
        // alone; an absent key causes no write.
        if (state_->values.erase(std::string(key)) == 0 || !state_->writable)
            return;
        generation = ++state_->generation;
        contents = state_->values.dump(2) + "\n";
    }
    persist(generation, std::move(contents));
}

void SettingsStore::persist(std::uint64_t generation, std::string contents) {
    std::lock_guard guard(writeLock_);
    // If generation 5 gets the lock before 4, then 4 returns here: snapshot 5 already contains its
    // change.
    if (generation <= writtenGeneration_)
        return;
    const std::optional<std::string> failure = ownerOnlyFileFailure([&] {
        makeOwnerOnlyDirectory(file_.has_parent_path() ? file_.parent_path() : fs::path("."));
        writeOwnerOnlyFileAtomically(
            file_, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
    });
    if (failure) {
        logger.error("Settings file {} could not be written: {}", file_.string(), *failure);
    } else {
        // A failed write leaves the number as it was; the next successful one carries the lost
        // change along, since each snapshot is complete.
        writtenGeneration_ = generation;
    }
}

// The template bodies are in this file, so the four types of SettingsValue are instantiated here
// for other files to link against.
template std::optional<bool> SettingsStore::value<bool>(std::string_view) const;
template std::optional<std::int64_t> SettingsStore::value<std::int64_t>(std::string_view) const;
template std::optional<double> SettingsStore::value<double>(std::string_view) const;
template std::optional<std::string> SettingsStore::value<std::string>(std::string_view) const;
template void SettingsStore::set<bool>(std::string_view, const bool&);
template void SettingsStore::set<std::int64_t>(std::string_view, const std::int64_t&);
template void SettingsStore::set<double>(std::string_view, const double&);
template void SettingsStore::set<std::string>(std::string_view, const std::string&);

} // namespace orvant::system
