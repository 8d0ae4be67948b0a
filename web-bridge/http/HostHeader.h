#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// The value of a request's Host header, accepted only in host[:port] form: a registered name of letters,
// digits, "-", ".", "_" and "~" (an IPv4 address among them) or a bracketed IPv6 address, and a decimal
// port up to 65535. Anything else is not used to build an address, a link or a page.
class HostHeader {
public:
    static std::optional<HostHeader> parse(std::string_view value);

    // The host as written, brackets included for IPv6: "example.lan", "192.168.1.20", "[::1]".
    const std::string& host() const { return host_; }
    const std::optional<std::uint16_t>& port() const { return port_; }
    // host, then ":" and the port when there is one.
    std::string text() const;
    // 127.0.0.0/8, "localhost" (or a name below it) and [::1].
    bool isLoopback() const;

private:
    HostHeader(std::string host, std::optional<std::uint16_t> port)
        : host_(std::move(host))
        , port_(port) {}

    std::string host_;
    std::optional<std::uint16_t> port_;
};

} // namespace orvant
