/*
 * Decodes decimal escapes in one left-to-right pass. Decoded output is not scanned again, so a
 * backslash that came from an escape cannot begin another one.
 */
#include "transport/DnsSdNameUnescaper.h"

namespace orvant {

namespace {

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

} // namespace

std::string DnsSdNameUnescaper::unescape(const std::string& name) {
    if (name.find('\\') == std::string::npos)
        return name;
    std::string result;
    result.reserve(name.size());
    std::size_t index = 0;
    while (index < name.size()) {
        // The length test precedes the digit reads and keeps them in bounds; a trailing "\03" is
        // copied literally.
        const bool isEscape = name[index] == '\\' && index + 3 < name.size() && isDigit(name[index + 1]) &&
                              isDigit(name[index + 2]) && isDigit(name[index + 3]);
        if (!isEscape) {
            result.push_back(name[index]);
            ++index;
            continue;
        }
        // For "\032" this is 0 * 100 + 3 * 10 + 2 = 32, a space.
        const int code =
            (name[index + 1] - '0') * 100 + (name[index + 2] - '0') * 10 + (name[index + 3] - '0');
        if (code < 128)
            result.push_back(static_cast<char>(code));
        else
            result.append(name, index, 4);
        index += 4;
    }
    return result;
}

} // namespace orvant
