/*
 * Turns a list of peers into JSON text and back. Encoding and decoding must agree on the key names
 * and on which members may be missing, so a member added to one belongs in the other.
 */
#include "web-bridge/lan/DiscoveredLanPeer.h"

#include <nlohmann/json.hpp>

namespace orvant {

using Json = nlohmann::json;

std::string DiscoveredLanPeer::encodeList(const std::vector<DiscoveredLanPeer>& peers) {
    Json list = Json::array();
    for (const DiscoveredLanPeer& peer : peers) {
        Json object = {{"serverName", peer.serverName}, {"serverUUID", peer.serverUUID},
                       {"ip", peer.ip},                 {"port", peer.port},
                       {"httpPort", peer.httpPort},     {"bonjourHost", peer.bonjourHost},
                       {"localIPs", peer.localIPs},     {"isSelf", peer.isSelf}};
        // An absent optional writes no key at all, rather than a null.
        if (peer.httpsPort)
            object["httpsPort"] = *peer.httpsPort;
        if (peer.latency)
            object["latency"] = *peer.latency;
        list.push_back(std::move(object));
    }
    return list.dump();
}

std::optional<std::vector<DiscoveredLanPeer>> DiscoveredLanPeer::decodeList(std::string_view json) {
    // The false turns parse exceptions off: malformed text yields a discarded value, which the
    // next test catches together with JSON that is not an array.
    const Json list = Json::parse(json, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return std::nullopt;
    std::vector<DiscoveredLanPeer> peers;
    // at throws for a missing key and get_to for a wrong type, so one bad element, even the last,
    // rejects the whole list.
    try {
        for (const Json& object : list) {
            DiscoveredLanPeer peer;
            object.at("serverName").get_to(peer.serverName);
            object.at("serverUUID").get_to(peer.serverUUID);
            object.at("ip").get_to(peer.ip);
            object.at("port").get_to(peer.port);
            object.at("httpPort").get_to(peer.httpPort);
            object.at("bonjourHost").get_to(peer.bonjourHost);
            object.at("localIPs").get_to(peer.localIPs);
            object.at("isSelf").get_to(peer.isSelf);
            // An explicit null counts the same as a missing key.
            if (auto found = object.find("httpsPort"); found != object.end() && !found->is_null())
                peer.httpsPort = found->get<std::uint16_t>();
            if (auto found = object.find("latency"); found != object.end() && !found->is_null())
                peer.latency = found->get<int>();
            peers.push_back(std::move(peer));
        }
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return peers;
}

} // namespace orvant
