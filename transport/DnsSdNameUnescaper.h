#pragma once

#include <string>

namespace orvant {

// DNS-SD instance names may arrive with decimal escapes ("\032" for a space).
struct DnsSdNameUnescaper {
    // Replaces every backslash followed by three decimal digits below 128 by that character; escapes of
    // 128 or more and everything else stay as written.
    static std::string unescape(const std::string& name);
};

} // namespace orvant
