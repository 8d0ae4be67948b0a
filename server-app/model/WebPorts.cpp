/*
 * Two independent helpers for the web server's settings: a strict parser for a typed port, and a
 * loader for the identifier kept in a file per edition. The parser touches no state. The loader
 * always returns an identifier, and problems with the file only decide whether it will last beyond
 * this run.
 */
#include "server-app/model/WebPorts.h"

#include "platform/log/Logger.h"
#include "platform/system/OwnerOnlyFileRead.h"
#include "protocol/Bytes.h"
#include "protocol/UTF8.h"
#include "security/RandomUUID.h"
#include "security/WhiteSpace.h"

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "WebPorts");

// A UUID is 36 characters; room for a line end and spaces written by hand.
constexpr std::size_t serverUUIDFileSizeLimit = 256;

} // namespace

std::optional<std::uint16_t> parsePortText(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Five digits hold 65535 and keep the sum far below the 32-bit limit. The sign is already
    // gone, so "+65535" passes; "00080" gives 80, but "000080" is refused.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // Five digits can still be too large: 70000 would wrap to 4464 in the cast below.
    if (value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string loadOrCreateServerUUID(const std::filesystem::path& folder, std::string_view editionWord) {
    auto file = folder / ("server_uuid_" + std::string(editionWord) + ".txt");
    const system::OwnerOnlyFileRead read =
        system::readOwnerOnlyFileIfPresent(file, serverUUIDFileSizeLimit, system::FileAccess::ownSettings);
    // Content that is blank or not UTF-8 falls through and is overwritten with a new identifier,
    // unlike a file that could not be read.
    if (read.outcome == system::OwnerOnlyFileRead::Outcome::contents && isValidUTF8(read.contents)) {
        std::string stored(trimmingWhiteSpace(std::string(read.contents.begin(), read.contents.end())));
        if (!stored.empty()) {
            return stored;
        }
    }
    auto uuid = randomUUIDString();
    if (read.outcome == system::OwnerOnlyFileRead::Outcome::unreadable) {
        // What is there may be put right by hand; the identifier must not change because of a bad read.
        logger.error("Using a server UUID for this run only: {}: {}", file.string(), read.reason);
        return uuid;
    }
    // A failure to store is only logged, because the caller needs an identifier either way.
    try {
        system::makeOwnerOnlyDirectory(folder);
        system::writeOwnerOnlyFileAtomically(file, asBytes(uuid));
    } catch (const std::exception& error) {
        logger.error("Cannot store the server UUID in {}: {}", file.string(), error.what());
    }
    return uuid;
}

} // namespace orvant
