#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// Where the machine identifier is read. `system()` names this machine's: the systemd machine ID files, then
// "machine.id" in the application-support folder.
struct MachineIdentifierSources {
    std::vector<std::filesystem::path> platformIdentifierFiles;
    std::filesystem::path fallbackDirectory;

    static MachineIdentifierSources system();
};

// The stable identifier of this machine, from which the device ID is derived: a non-empty upper-case text,
// in practice a UUID in its 36-character form. Nothing of it fails; any thread may call.
//
// 1. The platform identifier: the first of the machine ID files that holds 32 hexadecimal digits (blanks
//    and dashes ignored), written as an upper-case UUID ("0123abcd…" becomes "0123ABCD-…").
// 2. Else the fallback file "machine.id" (owner-only, written atomically): its trimmed, upper-cased text.
//    A missing file, or one that holds no text, gets a new random UUID.
// 3. A fallback file that exists but cannot be read (permission, I/O error, a folder in its place) is never
//    replaced, and neither is one that could not be written: an identifier for this run only, logged as an
//    error, stands in while the file is retried at every call.
class HWIDProvider {
public:
    static constexpr std::string_view fallbackFileName = "machine.id";

    static std::string getHWID();
    static std::string getHWID(const MachineIdentifierSources& sources);

    // Trimmed of blanks and line ends, upper-cased, and without a leading "MC-" (tested after upper-casing).
    static std::string normalizeHWID(std::string_view text);

    // The platform identifier of step 1, or nothing when no file holds one.
    static std::optional<std::string> platformIdentifier(std::span<const std::filesystem::path> files);
};

} // namespace orvant
