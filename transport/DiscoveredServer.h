/*
 * Holds a discovered server as a value that can be compared and hashed. Equality covers the
 * endpoint, interface name and service name, and the hash mixes the same three, so equal servers
 * hash alike and can key unordered containers.
 */
#pragma once

#include "transport/ServerEndpoint.h"

#include <optional>
#include <string>

namespace orvant {

// One server a viewer can connect to, as LAN discovery lists it.
class DiscoveredServer {
public:
    // An empty service name is taken from a service endpoint.
    DiscoveredServer(ServerEndpoint endpoint, std::optional<std::string> interfaceName,
                     std::string serviceName);

    const ServerEndpoint& endpoint() const { return endpoint_; }
    const std::optional<std::string>& interfaceName() const { return interfaceName_; }
    const std::string& serviceName() const { return serviceName_; }

    // Depends on the endpoint alone: entries with equal endpoints but different interfaces share
    // an id though they compare unequal.
    std::string id() const { return endpoint_.description(); }
    std::string displayName() const;
    std::string displaySubtitle() const;

    friend bool operator==(const DiscoveredServer&, const DiscoveredServer&) = default;

private:
    ServerEndpoint endpoint_;
    std::optional<std::string> interfaceName_;
    std::string serviceName_;
};

} // namespace orvant

// May only use what operator== compares; hashing anything else could give equal servers different
// hashes.
template <> struct std::hash<orvant::DiscoveredServer> {
    std::size_t operator()(const orvant::DiscoveredServer& server) const noexcept {
        std::size_t seed = std::hash<orvant::ServerEndpoint>()(server.endpoint());
        // The shifts of the running seed make the result depend on the order of the mixed values.
        const auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(std::hash<std::optional<std::string>>()(server.interfaceName()));
        mix(std::hash<std::string>()(server.serviceName()));
        return seed;
    }
};
