#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// What LAN discovery reads of a host's answer to "/api/probe". Every member may be absent.
struct ServerProbeResponse {
    std::optional<std::string> service;
    std::optional<std::string> serverName;
    std::optional<std::uint16_t> tcpPort;
    std::optional<std::uint16_t> httpPort;

    // None when the body is not a JSON object, or a listed key has the wrong type or an out-of-range port.
    static std::optional<ServerProbeResponse> decode(std::string_view body);
};

} // namespace orvant
