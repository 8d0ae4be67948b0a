/*
 * Reads the local interfaces and their routing from the system: addresses through getifaddrs, the
 * default route from a table under /proc, and device backing from /sys. interfaceAddresses() takes
 * a new listing on each call, and the IPv4 list and the loopback lookup filter it, so nothing is
 * cached. Failures come back as an empty list, none or false.
 */
#include "platform/discovery/InterfaceAddresses.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

namespace orvant {

std::vector<InterfaceAddress> interfaceAddresses() {
    std::vector<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address is listed with a null ifa_addr.
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        char host[1025];
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        // Numeric output avoids a name lookup; a link-local IPv6 address may carry its scope, as
        // in fe80::1%eth0.
        if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const unsigned flags = entry->ifa_flags;
        addresses.push_back({entry->ifa_name, (flags & IFF_UP) != 0, (flags & IFF_RUNNING) != 0,
                             (flags & IFF_LOOPBACK) != 0, family == AF_INET, host,
                             (flags & IFF_POINTOPOINT) != 0});
    }
    freeifaddrs(list);
    return addresses;
}

std::vector<std::string> localIPv4Addresses() {
    std::vector<std::string> addresses;
    for (InterfaceAddress& entry : interfaceAddresses()) {
        if (!entry.isIPv4 || !(entry.isUp || entry.isRunning) || entry.isLoopback ||
            entry.address.starts_with("127.") ||
            std::find(addresses.begin(), addresses.end(), entry.address) != addresses.end())
            continue;
        addresses.push_back(std::move(entry.address));
    }
    return addresses;
}

std::optional<bool> isLoopbackInterface(const std::string& name) {
    for (const InterfaceAddress& entry : interfaceAddresses()) {
        if (entry.interfaceName == name)
            return entry.isLoopback;
    }
    return std::nullopt;
}

std::optional<std::string> defaultRouteInterface() {
    std::ifstream table("/proc/thread-self/net/route");
    if (!table) {
        return std::nullopt;
    }
    return defaultRouteInterface(table);
}

// Keeps the lowest metric among the rows that are up and have an all-zero destination and mask.
// Rows for eth0 with metric 100 and wlan0 with metric 600 give eth0; on a tie the earlier row
// stays, because the comparison is strict.
std::optional<std::string> defaultRouteInterface(std::istream& routeTable) {
    constexpr unsigned long routeUp = 0x1;
    std::optional<std::string> best;
    long bestMetric = LONG_MAX;
    std::string line;
    std::getline(routeTable, line); // the column names
    while (std::getline(routeTable, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, referenceCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> referenceCount >> use >> metric >> mask)) {
            continue;
        }
        // The flags are hexadecimal and the metric decimal; a field that does not parse throws,
        // and only its row is skipped.
        try {
            if (destination != "00000000" || mask != "00000000" || (std::stoul(flags, nullptr, 16) & routeUp) == 0) {
                continue;
            }
            long value = std::stol(metric);
            if (value < bestMetric) {
                bestMetric = value;
                best = name;
            }
        } catch (const std::exception&) {
        }
    }
    return best;
}

// The name becomes one path component, so a slash or a dot name, which would point elsewhere, is
// refused. The error_code overload turns a failed lookup into false instead of an exception.
bool isDeviceInterface(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return false;
    }
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "device", error);
}

} // namespace orvant
