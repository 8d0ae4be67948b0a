#include "rendezvous/HWIDProvider.h"

#include "platform/log/Logger.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFileRead.h"
#include "platform/text/UnicodeText.h"
#include "protocol/UTF8.h"
#include "security/RandomUUID.h"
#include "security/WhiteSpace.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace orvant {

namespace fs = std::filesystem;

namespace {

constexpr Logger logger("local.orvant.server", "HWIDProvider");

// The run's stand-ins for fallback files that cannot be used, one per folder, and the lock that also
// serialises first creation within the process.
struct RunIdentifiers {
    std::mutex lock;
    std::map<fs::path, std::string> byFolder;
};

RunIdentifiers& runIdentifiers() {
    static RunIdentifiers instance;
    return instance;
}

// A system file readable by all, often a link to its twin; a machine ID is 33 bytes.
std::optional<std::string> readSystemText(const fs::path& file) {
    const system::OwnerOnlyFileRead read =
        system::readOwnerOnlyFileIfPresent(file, 4096, system::FileAccess::systemFile);
    if (read.outcome != system::OwnerOnlyFileRead::Outcome::contents) {
        return std::nullopt;
    }
    return std::string(read.contents.begin(), read.contents.end());
}

// Trimmed and upper-cased text of UTF-8 content; empty when it holds none.
std::string storedIdentifier(const SecretBytes& content) {
    if (!isValidUTF8(content)) {
        return {};
    }
    return std::string(trimmingWhiteSpace(uppercased(std::string(content.begin(), content.end()))));
}

std::string runIdentifier(RunIdentifiers& identifiers, const fs::path& folder, std::string_view why) {
    auto [entry, created] = identifiers.byFolder.try_emplace(folder);
    if (created) {
        entry->second = randomUUIDString();
        logger.error("Using a machine identifier for this run only: {}", why);
    }
    return entry->second;
}

bool store(const fs::path& file, const std::string& identifier) {
    // An existing folder that cannot be made owner-only may still take the file; the write tells.
    system::ownerOnlyFileFailure([&] { system::makeOwnerOnlyDirectory(file.parent_path()); });
    const std::optional<std::string> failure = system::ownerOnlyFileFailure(
        [&] { system::writeOwnerOnlyFileAtomically(file, asBytes(identifier)); });
    if (failure) {
        logger.error("Cannot store the machine identifier in {}: {}", file.string(), *failure);
    }
    return !failure;
}

std::string fallbackIdentifier(const fs::path& folder) {
    const fs::path file = folder / HWIDProvider::fallbackFileName;
    RunIdentifiers& identifiers = runIdentifiers();
    std::lock_guard guard(identifiers.lock);
    const system::OwnerOnlyFileRead read = system::readOwnerOnlyFileIfPresent(file);
    if (read.outcome == system::OwnerOnlyFileRead::Outcome::contents) {
        if (std::string identifier = storedIdentifier(read.contents); !identifier.empty()) {
            return identifier;
        }
    }
    if (read.outcome == system::OwnerOnlyFileRead::Outcome::unreadable) {
        return runIdentifier(identifiers, folder, file.string() + " cannot be read: " + read.reason);
    }
    if (const auto stored = identifiers.byFolder.find(folder); stored != identifiers.byFolder.end()) {
        // An identifier of this run that could not be stored before: try again with the same one.
        return store(file, stored->second) ? identifiers.byFolder.extract(stored).mapped() : stored->second;
    }
    std::string identifier = randomUUIDString();
    if (!store(file, identifier)) {
        identifiers.byFolder.emplace(folder, identifier);
    }
    return identifier;
}

} // namespace

MachineIdentifierSources MachineIdentifierSources::system() {
    return {{"/etc/machine-id", "/var/lib/dbus/machine-id"}, system::applicationSupportDirectory()};
}

std::string HWIDProvider::getHWID() {
    return getHWID(MachineIdentifierSources::system());
}

std::string HWIDProvider::getHWID(const MachineIdentifierSources& sources) {
    if (std::optional<std::string> identifier = platformIdentifier(sources.platformIdentifierFiles)) {
        return *std::move(identifier);
    }
    return fallbackIdentifier(sources.fallbackDirectory);
}

std::string HWIDProvider::normalizeHWID(std::string_view text) {
    // Upper-casing first also turns ill-formed bytes into U+FFFD, which trimming requires.
    std::string normalized(trimmingWhiteSpace(uppercased(text)));
    if (normalized.starts_with("MC-")) {
        normalized.erase(0, 3);
    }
    return normalized;
}

std::optional<std::string> HWIDProvider::platformIdentifier(std::span<const fs::path> files) {
    for (const fs::path& file : files) {
        const std::optional<std::string> text = readSystemText(file);
        if (!text) {
            continue;
        }
        std::string digits;
        for (char c : *text) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            } else if (c != '-' && !std::isspace(static_cast<unsigned char>(c))) {
                digits.clear();
                break;
            }
        }
        if (digits.size() != 32) {
            continue;
        }
        for (std::size_t dash : {20u, 16u, 12u, 8u}) {
            digits.insert(dash, "-");
        }
        return digits;
    }
    return std::nullopt;
}

} // namespace orvant
