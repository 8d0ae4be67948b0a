#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvant {

// JSON text as the browser client and the other peers receive it: compact, and every "/" inside a string
// written as "\/" (outside strings JSON text holds no "/").
std::string jsonText(const nlohmann::json& value);

} // namespace orvant
