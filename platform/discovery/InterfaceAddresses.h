#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

struct InterfaceAddress {
    std::string interfaceName;
    bool isUp = false;
    bool isRunning = false;
    bool isLoopback = false;
    bool isIPv4 = false;
    std::string address; // numeric text
    bool isPointToPoint = false;
};

// Every IPv4 and IPv6 address of the local interfaces, in the order the system lists them; empty when
// the interfaces cannot be read. An address that cannot be rendered as text is left out.
std::vector<InterfaceAddress> interfaceAddresses();

// The IPv4 addresses of the interfaces that are up or running, without loopback addresses or repeats.
std::vector<std::string> localIPv4Addresses();

// Whether the named interface carries the loopback flag; none when it has no address.
std::optional<bool> isLoopbackInterface(const std::string& name);

// The interface of the IPv4 default route with the lowest metric, from the calling thread's network
// namespace (/proc/thread-self/net/route); none without a default route.
std::optional<std::string> defaultRouteInterface();

// The default routes of a route table in the kernel's /proc/net/route form.
std::optional<std::string> defaultRouteInterface(std::istream& routeTable);

// Whether the named interface is backed by a device (not a virtual one such as a bridge or a tunnel).
bool isDeviceInterface(const std::string& name);

} // namespace orvant
