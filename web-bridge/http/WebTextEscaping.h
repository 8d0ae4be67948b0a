#pragma once

#include <string>
#include <string_view>

// Escapes for text from outside the host that is written into a page or a script (log lines:
// platform/log/LogLine.h).
namespace orvant::WebTextEscaping {

// For a value between double or single quotes of an HTML attribute: & < > " ' as character references.
std::string htmlAttribute(std::string_view text);

// For JSON placed inside a script element: <, >, &, U+2028 and U+2029 as \u escapes, so no value can end
// the element or the script line. Only valid where these characters occur inside JSON strings, which is
// everywhere in JSON.
std::string jsonForScript(std::string_view json);

} // namespace orvant::WebTextEscaping
