/*
 * Manages the desktop-entry file that starts a program at login. The object holds only what goes
 * into the entry; whether autostart is on is read from disk at each query. Installing builds the
 * text, with the program path quoted for the Exec line, and then writes it to the path that the
 * query and the removal also use. The query looks for a Hidden mark and does not compare the
 * stored program path with its own.
 */
#include "platform/system/AutostartEntry.h"

#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFile.h"
#include "platform/system/OwnerOnlyFileRead.h"

#include <sstream>
#include <stdexcept>

namespace orvant::system {

// With XDG_CONFIG_HOME=/cfg the settings folder is /cfg/Orvant, so dropping its last component
// gives /cfg/autostart.
std::filesystem::path autostartDirectory() {
    // Beside our own settings folder, in the user's configuration home.
    return configurationDirectory().parent_path() / "autostart";
}

std::filesystem::path currentExecutablePath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::string quotedExecArgument(std::string_view argument) {
    // Inside double quotes '"', '`', '$' and '\' take a backslash; "%" is a field code unless doubled. The
    // whole value is then a desktop-entry string, in which every backslash is written twice.
    std::string quoted = "\"";
    for (char c : argument) {
        // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
        // otherwise be negative and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::invalid_argument(
                "a desktop entry cannot start a program whose path holds control characters");
        // Two backslashes go in front, so $ is written as \\$. Reading the string turns that into
        // \$, and reading the Exec quoting gives $ again.
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        // Three backslashes plus the character itself make four, which the two reading steps
        // reduce to two and then to one.
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

AutostartEntry::AutostartEntry(std::string applicationId, std::string displayName,
                               std::filesystem::path program)
    : applicationId_(std::move(applicationId))
    , displayName_(std::move(displayName))
    , program_(std::move(program)) {}

std::filesystem::path AutostartEntry::path() const {
    return autostartDirectory() / (applicationId_ + ".desktop");
}

std::string AutostartEntry::contents() const {
    // The --autostart argument stands outside the quotes, so the program receives it separately
    // from its path.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           displayName_ +
           "\n"
           "Exec=" +
           quotedExecArgument(program_.string()) +
           " --autostart\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::isEnabled() const {
    // A desktop reads the entry as a settings file; one it could not read starts nothing.
    const OwnerOnlyFileRead read = readOwnerOnlyFileIfPresent(path(), 64 * 1024, FileAccess::ownSettings);
    if (read.outcome != OwnerOnlyFileRead::Outcome::contents)
        return false;
    std::istringstream in(std::string(read.contents.begin(), read.contents.end()));
    const auto trimmed = [](std::string text) {
        // Text of blanks only is handled as well: npos as a length erases everything, and npos + 1
        // in the next statement wraps to 0.
        text.erase(0, text.find_first_not_of(" \t"));
        text.erase(text.find_last_not_of(" \t\r") + 1);
        return text;
    };
    bool inMainGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) {
            // Another group header switches this off again, so a Hidden key in a different group
            // has no effect.
            inMainGroup = trimmed(line) == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        // Blanks around the first equals sign are ignored, so "Hidden = true" counts. One such
        // line decides; a later "Hidden=false" is not reached.
        if (inMainGroup && equals != std::string::npos && trimmed(line.substr(0, equals)) == "Hidden" &&
            trimmed(line.substr(equals + 1)) == "true")
            return false;
    }
    return true;
}

void AutostartEntry::install() const {
    // Built before the disk is touched, so a path that cannot be quoted throws without leaving a
    // new folder behind.
    const std::string text = contents();
    std::filesystem::create_directories(autostartDirectory());
    writeOwnerOnlyFileAtomically(path(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool AutostartEntry::remove() const {
    std::error_code ignored;
    // A failed removal is not thrown; it returns false, just as a missing entry does.
    return std::filesystem::remove(path(), ignored);
}

} // namespace orvant::system
