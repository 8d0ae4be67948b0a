#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// One host of this system that answered the LAN scan. Each JSON key is the member's name; the two
// optional members are left out when absent.
struct DiscoveredLanPeer {
    std::string serverName;
    std::string serverUUID;
    std::string ip;          // the address that answered
    std::uint16_t port = 0;  // the HTTPS port that answered
    std::uint16_t httpPort = 0;
    std::optional<std::uint16_t> httpsPort;
    std::string bonjourHost;
    std::vector<std::string> localIPs;
    std::optional<int> latency; // milliseconds, at least 1
    bool isSelf = false;

    // A JSON array of the peers, in order.
    static std::string encodeList(const std::vector<DiscoveredLanPeer>& peers);
    // None unless every element has the eight members always written.
    static std::optional<std::vector<DiscoveredLanPeer>> decodeList(std::string_view json);

    friend bool operator==(const DiscoveredLanPeer&, const DiscoveredLanPeer&) = default;
};

} // namespace orvant
