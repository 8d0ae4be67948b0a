/*
 * Serialises with dump() and then puts a backslash before each "/", so "a/b" comes out as "a\/b";
 * both overloads share the one escaping pass.
 */
#include "protocol/JSONText.h"

namespace orvant {

namespace {

std::string escapingSlashes(const std::string& compact) {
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

} // namespace

std::string jsonText(const nlohmann::json& value) {
    return escapingSlashes(value.dump());
}

std::string jsonText(const nlohmann::ordered_json& value) {
    return escapingSlashes(value.dump());
}

} // namespace orvant
