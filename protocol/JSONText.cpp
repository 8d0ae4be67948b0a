#include "protocol/JSONText.h"

namespace orvant {

std::string jsonText(const nlohmann::json& value) {
    const std::string compact = value.dump();
    std::string text;
    text.reserve(compact.size());
    for (const char c : compact) {
        if (c == '/') {
            text += '\\';
        }
        text += c;
    }
    return text;
}

} // namespace orvant
