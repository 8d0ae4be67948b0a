/*
 * Collects the names and addresses that a host certificate should cover. forThisHost() asks the
 * system for the host name and interface addresses and passes them to entries(), which does the
 * formatting and needs no system calls. If either query fails its part is simply empty, and the
 * localhost and loopback entries remain.
 */
#include "security/SubjectAltNames.h"

#include <algorithm>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant::SubjectAltNames {

std::vector<std::string> entries(std::string_view hostName,
                                 const std::vector<std::string>& interfaceAddresses) {
    std::vector<std::string> list = {"DNS:localhost", "DNS:*.local"};
    if (!hostName.empty()) {
        list.push_back("DNS:" + std::string(hostName));
        // "studio.example.com" adds DNS:studio.example.com and then DNS:studio.local; a name
        // without a dot adds only itself.
        if (const auto dot = hostName.find('.'); dot != std::string_view::npos) {
            list.push_back("DNS:" + std::string(hostName.substr(0, dot)) + ".local");
        }
    }
    // Loopback goes in first, so the same addresses reported by an interface are dropped as
    // repeats.
    std::vector<std::string> addresses = {"127.0.0.1", "::1"};
    for (const std::string& address : interfaceAddresses) {
        // "fe80::1%eth0" becomes "fe80::1". Without a '%', find() gives npos and the whole address
        // is kept.
        std::string numeric = address.substr(0, address.find('%'));
        if (std::find(addresses.begin(), addresses.end(), numeric) == addresses.end()) {
            addresses.push_back(std::move(numeric));
        }
    }
    for (const std::string& address : addresses) {
        list.push_back("IP:" + address);
    }
    return list;
}

namespace {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
    // cut short.
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

std::vector<std::string> interfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<std::string> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Either flag is enough. An interface may have no address, so the pointer is tested before
        // the family is read.
        if ((entry->ifa_flags & (IFF_UP | IFF_RUNNING)) == 0 || entry->ifa_addr == nullptr) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        char host[1025] = {};
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        // NI_NUMERICHOST gives the address as digits without a name lookup; an entry that cannot
        // be converted is left out.
        if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
            addresses.emplace_back(host);
        }
    }
    // The strings are copies, so the system's list can be released here.
    freeifaddrs(list);
    return addresses;
}

} // namespace

std::vector<std::string> forThisHost() {
    return entries(hostName(), interfaceAddresses());
}

} // namespace orvant::SubjectAltNames
