#pragma once

#include "platform/discovery/InterfaceAddresses.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// One IPv4 address of one interface that can serve as the server address.
struct NetworkInterfaceInfo {
    std::string id; // the interface name, such as eth0; two addresses of one interface share it
    std::string displayName;
    std::string ipAddress;
    bool isPrimary = false; // an address of the best-ranked interface

    friend bool operator==(const NetworkInterfaceInfo&, const NetworkInterfaceInfo&) = default;
};

// What the ranking reads of the system.
struct InterfaceListing {
    std::vector<InterfaceAddress> addresses;
    // The interface of the default route.
    std::optional<std::string> primaryInterface;
    // Whether a name is backed by a device.
    std::function<bool(const std::string& name)> isDevice;

    // This thread's network namespace now.
    static InterfaceListing system();
};

// The rank of one candidate: the default route's device first, devices on private networks next, virtual
// links (tunnels, bridges, access points, peer-to-peer) last.
int interfaceScore(const std::string& name, std::string_view address, bool isPointToPoint,
                   const std::optional<std::string>& primaryInterface, bool isDevice);

// "VPN (tun0)", "Bridge (br0)", "Wi-Fi (wlan0)", "Ethernet (eth0)", or the name alone.
std::string interfaceDisplayName(const std::string& name, bool isPointToPoint);

// The IPv4 addresses of interfaces that are up and running, without loopback, 127.x and 169.254.x or
// repeats, best first (equal scores keep the system's order).
std::vector<NetworkInterfaceInfo> rankNetworkInterfaces(const InterfaceListing& listing);

// An address typed by the user is taken only as an IPv4 or IPv6 literal or a host name.
bool isAcceptableServerAddress(std::string_view text);

} // namespace orvant
