#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvant {

// JSON text as the browser client and the other peers receive it: compact, and every "/" inside a string
// written as "\/" (outside strings JSON text holds no "/").
// Throws nlohmann::json::type_error for a text that is not valid UTF-8.
std::string jsonText(const nlohmann::json& value);
// The same with the keys in the order they were inserted, for messages whose key order is fixed.
std::string jsonText(const nlohmann::ordered_json& value);

} // namespace orvant
