/*
 * Parses port numbers typed as text and keeps one server UUID per edition in a file, creating it
 * when none can be read.
 */
#include "OrvantServerUI/WebPorts.h"

#include "platform/system/OwnerOnlyFile.h"
#include "protocol/Bytes.h"
#include "protocol/UTF8.h"
#include "security/RandomUUID.h"
#include "security/WhiteSpace.h"

#include <fstream>
#include <sstream>

namespace orvant {

std::optional<std::uint16_t> parsePortText(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Five digits reach at most 99999, so value cannot overflow; the range check below then passes
    // 65535 and refuses 65536. Zero is accepted.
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
    if (value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string loadOrCreateServerUUID(const std::filesystem::path& folder, std::string_view editionWord) {
    auto file = folder / ("server_uuid_" + std::string(editionWord) + ".txt");
    std::ifstream in(file);
    if (in) {
        std::stringstream contents;
        contents << in.rdbuf();
        auto text = contents.str();
        // Invalid UTF-8 or blank text falls through to a new UUID, which is then written over the
        // file.
        if (isValidUTF8(asBytes(text))) {
            std::string stored(trimmingWhiteSpace(text));
            if (!stored.empty()) {
                return stored;
            }
        }
    }
    auto uuid = randomUUIDString();
    // A failed write is not reported: the caller still gets the UUID, though a later call may
    // produce another.
    try {
        system::makeOwnerOnlyDirectory(folder);
        system::writeOwnerOnlyFileAtomically(file, asBytes(uuid));
    } catch (const std::exception&) {
    }
    return uuid;
}

} // namespace orvant
