#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace orvant {

// `text` with every blank (" ") removed: how device IDs given as text are read ("294 414 422").
inline std::string withoutBlanks(std::string_view text) {
    std::string result(text);
    result.erase(std::remove(result.begin(), result.end(), ' '), result.end());
    return result;
}

} // namespace orvant
