/*
 * Checks a URL's text and cuts it into parts, throwing EditionConfigError at the first part that
 * breaks a rule. The constructor keeps the text as given and narrows a view of it step by step:
 * scheme, fragment, query, then authority and path. The order matters, because each step relies on
 * the delimiters of the earlier ones being gone. The helpers judge one part each, and
 * parseAuthority leaves the port unset when the text has none.
 */
#include "edition/URL.h"

#include "edition/EditionConfigError.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace orvant {

namespace {

[[noreturn]] void invalid() {
    throw EditionConfigError(EditionConfigError::Case::invalidURL);
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isValidScheme(std::string_view scheme) {
    return !scheme.empty() && isAlpha(scheme.front()) &&
           std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool isRegisteredName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

// Looks at the brackets and the characters between them; the floor of four lets the shortest
// address, "[::]", through.
bool isIPv6Literal(std::string_view host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    const std::string_view inner = host.substr(1, host.size() - 2);
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
}

std::uint16_t parsePort(std::string_view digits) {
    // Five digits at most keep the sum within 99999, so it cannot overflow before the range check.
    // "00080" gives 80, while "65536" gets past this line and is refused below.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        invalid();
    }
    unsigned value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        invalid();
    }
    return static_cast<std::uint16_t>(value);
}

// Splits "host[:port]"; the port's colon is the last one outside an IPv6 literal.
void parseAuthority(std::string_view authority, std::string& host, std::optional<std::uint16_t>& port) {
    const std::size_t closing = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    std::string_view hostPart = authority;
    // In "[::1]" the last colon is at 2, before the bracket at 4, so there is no port; in
    // "[::1]:8443" it is at 5 and starts one. "h.example:" hands parsePort an empty text, which it
    // refuses.
    if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
        hostPart = authority.substr(0, colon);
        port = parsePort(authority.substr(colon + 1));
    }
    if (!isRegisteredName(hostPart) && !isIPv6Literal(hostPart)) {
        invalid();
    }
    host = std::string(hostPart);
}

} // namespace

URL::URL(std::string text)
    : text_(std::move(text)) {
    // Bytes from 0x80 up fail either way: as negative values where char is signed, as too large
    // where it is not.
    if (!std::all_of(text_.begin(), text_.end(), [](char c) { return c > ' ' && c < 0x7F; })) {
        invalid();
    }
    std::string_view rest = text_;
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || !isValidScheme(rest.substr(0, colon))) {
        invalid();
    }
    scheme_ = std::string(rest.substr(0, colon));
    std::transform(scheme_.begin(), scheme_.end(), scheme_.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    rest.remove_prefix(colon + 1);

    // The fragment goes first because it may hold a "?": "//h/p?a#b?c" has the query "a" and the
    // fragment "b?c". A bare "#" gives an empty fragment, not none.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        if (authority.find('@') != std::string_view::npos) {
            invalid();
        }
        parseAuthority(authority, host_, port_);
        hasAuthority_ = true;
        path_ = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    } else {
        if (rest.empty()) {
            invalid();
        }
        path_ = std::string(rest);
    }
}

std::string URL::authority() const {
    if (!port_) {
        return host_;
    }
    return host_ + ":" + std::to_string(*port_);
}

} // namespace orvant
