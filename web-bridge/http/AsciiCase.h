#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace orvant {

// Case changes of ASCII letters only, as HTTP compares methods, header names and host names.
inline std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

inline std::string asciiUppercased(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

} // namespace orvant
