#pragma once

#include "protocol/Bytes.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// One parsed HTTP/1.1 request: its head, and the body bytes the server read for it.
struct HTTPRequest {
    std::string method; // upper-cased
    std::string target; // as sent, path and query
    std::string path;   // the target before its first "?"
    // Names trimmed of blanks and tabs and lower-cased, values trimmed; a repeated name keeps the last value.
    std::map<std::string, std::string, std::less<>> headers;
    Bytes body;

    // The value of a header, by its lower-case name.
    const std::string* header(std::string_view name) const;

    // Parses a head without its closing blank line. None when it is not valid UTF-8, its request line has
    // fewer than two pieces (split at every single blank; the HTTP version and further pieces are
    // ignored), or the target holds a control character, which could end a header line it is copied into.
    static std::optional<HTTPRequest> parse(ByteView head);
};

} // namespace orvant
