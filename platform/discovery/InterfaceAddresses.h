#pragma once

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
};

// Every IPv4 and IPv6 address of the local interfaces, in the order the system lists them; empty when
// the interfaces cannot be read. An address that cannot be rendered as text is left out.
std::vector<InterfaceAddress> interfaceAddresses();

// The IPv4 addresses of the interfaces that are up or running, without loopback addresses or repeats.
std::vector<std::string> localIPv4Addresses();

// Whether the named interface carries the loopback flag; none when it has no address.
std::optional<bool> isLoopbackInterface(const std::string& name);

} // namespace orvant
