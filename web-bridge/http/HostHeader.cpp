/*
 * Splits a Host value into host and optional port and refuses the whole value when either part is
 * malformed. The constructor is private, so parse is the way in from a string, and text and
 * isLoopback work on a host already checked there.
 */
#include "web-bridge/http/HostHeader.h"

#include "web-bridge/http/AsciiCase.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>

namespace orvant {

namespace {

constexpr std::size_t maximumNameLength = 253;

bool isNameCharacter(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isIPv6(std::string_view address) {
    if (address.empty() || address.size() > 45)
        return false;
    // inet_pton reads up to a null byte and a string_view need not end in one, so it gets its own
    // copy.
    std::string text(address);
    in6_addr parsed{};
    return inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
}

} // namespace

std::optional<HostHeader> HostHeader::parse(std::string_view value) {
    std::string_view host;
    std::string_view rest;
    if (!value.empty() && value.front() == '[') {
        // "[::1]:8080" gives host "[::1]" and rest ":8080"; the colons inside the brackets are
        // never taken for the port separator.
        std::size_t close = value.find(']');
        if (close == std::string_view::npos || !isIPv6(value.substr(1, close - 1)))
            return std::nullopt;
        host = value.substr(0, close + 1);
        rest = value.substr(close + 1);
    } else {
        std::size_t colon = value.find(':');
        host = value.substr(0, colon);
        // The rest keeps its colon, so "name:" arrives as ":" and is refused for having no digits,
        // while "name" leaves it empty and means no port.
        rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
        if (host.empty() || host.size() > maximumNameLength ||
            !std::all_of(host.begin(), host.end(), [](unsigned char c) { return isNameCharacter(c); }))
            return std::nullopt;
    }
    std::optional<std::uint16_t> port;
    if (!rest.empty()) {
        std::string_view digits = rest.substr(1);
        if (rest.front() != ':' || digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        // Five digits give at most 99999, which fits an unsigned, so the conversion cannot
        // overflow and the range test below suffices.
        unsigned number = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (number > 65535)
            return std::nullopt;
        port = static_cast<std::uint16_t>(number);
    }
    return HostHeader(std::string(host), port);
}

std::string HostHeader::text() const {
    return port_ ? host_ + ":" + std::to_string(*port_) : host_;
}

bool HostHeader::isLoopback() const {
    const std::string lower = asciiLowercased(host_);
    // ".localhost" has 10 characters, so the size test asks for at least one more in front of it.
    if (lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost")))
        return true;
    // front() needs a non-empty host, which parse guarantees.
    if (lower.front() == '[') {
        in6_addr parsed{};
        std::string inner = lower.substr(1, lower.size() - 2);
        return inet_pton(AF_INET6, inner.c_str(), &parsed) == 1 && IN6_IS_ADDR_LOOPBACK(&parsed);
    }
    in_addr parsed{};
    return inet_pton(AF_INET, lower.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

} // namespace orvant
