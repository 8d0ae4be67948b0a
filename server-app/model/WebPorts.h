#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// A port typed into the window: decimal digits with an optional leading "+", nothing else, at most
// 65535. None otherwise.
std::optional<std::uint16_t> parsePortText(std::string_view text);

// The lowest port the web server may be moved to.
inline constexpr std::uint16_t lowestWebPort = 1024;

// This host's stable identifier in probe answers, one per edition: read from "server_uuid_<edition>.txt"
// in `folder` (through the safe reader: a regular file of ours, no link, at most 256 bytes), or made and
// written there when the file is missing or empty. A file that is there but cannot be read that way is
// logged and kept, and so is one that cannot be written: the new UUID is for this run only.
std::string loadOrCreateServerUUID(const std::filesystem::path& folder, std::string_view editionWord);

} // namespace orvant
