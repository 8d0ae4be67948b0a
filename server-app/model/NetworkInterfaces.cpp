/*
 * Ranks the addresses of the machine's interfaces as candidates for the server address, and checks
 * an address typed by hand. The prefix tests at the top sort interfaces into kinds by name; the
 * score and the display name both build on them, so a prefix added there changes the order and the
 * label together. Ranking filters the listing first, scores what is left, sorts it, and then marks
 * the addresses of the winner's interface. Nothing here keeps state: the system is read in
 * InterfaceListing::system(), and the rest works on what it is handed.
 */
#include "server-app/model/NetworkInterfaces.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>

namespace orvant {

namespace {

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [name](std::string_view prefix) {
        return name.starts_with(prefix);
    });
}

// The point-to-point flag is enough whatever the name: an eth0 that carries it scores 10 and is
// shown as VPN (eth0).
bool isTunnel(std::string_view name, bool isPointToPoint) {
    return isPointToPoint || startsWithAny(name, {"tun", "tap", "wg", "ppp", "ipsec", "vpn"});
}

// The veth ends of container links count as bridges. They do not clash with the wired prefixes,
// since veth0 does not start with eth.
bool isBridge(std::string_view name) {
    return startsWithAny(name, {"br", "virbr", "docker", "lxcbr", "podman", "cni", "veth"});
}

bool isWireless(std::string_view name) {
    return name.starts_with("wl");
}

bool isWired(std::string_view name) {
    return startsWithAny(name, {"eth", "en"});
}

} // namespace

InterfaceListing InterfaceListing::system() {
    return InterfaceListing{interfaceAddresses(), defaultRouteInterface(), isDeviceInterface};
}

int interfaceScore(const std::string& name, std::string_view address, bool isPointToPoint,
                   const std::optional<std::string>& primaryInterface, bool isDevice) {
    bool tunnel = isTunnel(name, isPointToPoint);
    // Wi-Fi Direct and similar peer-to-peer links.
    if (name.starts_with("p2p")) {
        return tunnel ? 10 : 5;
    }
    if (tunnel) {
        return 10;
    }
    if (startsWithAny(name, {"ap", "uap"})) {
        return 5;
    }
    if (isBridge(name)) {
        return 30;
    }
    int score = primaryInterface && *primaryInterface == name ? 1100 : 100;
    if (isDevice) {
        score += 40;
    }
    if (name == "eth0") {
        score += 30;
    } else if (name == "wlan0") {
        score += 20;
    } else if (isWired(name) || isWireless(name)) {
        score += 10;
    }
    if (address.starts_with("192.168.")) {
        score += 50;
    } else if (address.starts_with("10.") || address.starts_with("172.")) {
        score += 35;
    }
    return score;
}

// The tests run in the score's order, tunnel before bridge before the physical kinds. A name that
// fits none, such as usb0, is shown as it is.
std::string interfaceDisplayName(const std::string& name, bool isPointToPoint) {
    if (isTunnel(name, isPointToPoint)) {
        return "VPN (" + name + ")";
    }
    if (isBridge(name)) {
        return "Bridge (" + name + ")";
    }
    if (isWireless(name)) {
        return "Wi-Fi (" + name + ")";
    }
    if (isWired(name)) {
        return "Ethernet (" + name + ")";
    }
    return name;
}

std::vector<NetworkInterfaceInfo> rankNetworkInterfaces(const InterfaceListing& listing) {
    struct Candidate {
        // Points into the listing, which must stay unchanged until the ranking is done.
        const InterfaceAddress* entry;
        int score;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : listing.addresses) {
        if (!entry.isIPv4 || !entry.isUp || !entry.isRunning || entry.isLoopback || entry.interfaceName.empty() ||
            entry.address.empty() || entry.address.starts_with("127.") || entry.address.starts_with("169.254.")) {
            continue;
        }
        // A repeat is the same address on the same interface; one address on two interfaces stays
        // as two candidates.
        bool repeated = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& kept) {
            return kept.entry->interfaceName == entry.interfaceName && kept.entry->address == entry.address;
        });
        if (repeated) {
            continue;
        }
        // Calling an empty std::function would throw, so a listing without the device test just
        // earns nobody the device points.
        bool device = listing.isDevice && listing.isDevice(entry.interfaceName);
        candidates.push_back({&entry, interfaceScore(entry.interfaceName, entry.address, entry.isPointToPoint,
                                                     listing.primaryInterface, device)});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.score > b.score;
    });
    std::vector<NetworkInterfaceInfo> ranked;
    for (const auto& candidate : candidates) {
        const auto& entry = *candidate.entry;
        // Compared by name, so a second address of the winning interface is primary too. The list
        // has a front here, because the loop body runs only with a candidate.
        ranked.push_back({entry.interfaceName, interfaceDisplayName(entry.interfaceName, entry.isPointToPoint),
                          entry.address, entry.interfaceName == candidates.front().entry->interfaceName});
    }
    return ranked;
}

// Literals are tried first, then the host name rule. For a..b the first label is a, the second
// starts at the second dot and is empty, so the text is refused; [::1] is refused for its
// brackets.
bool isAcceptableServerAddress(std::string_view text) {
    if (text.empty() || text.size() > 253) {
        return false;
    }
    // inet_pton needs a terminated string, which a string_view does not promise. The 16 bytes hold
    // the larger of the two results, an IPv6 address.
    std::string copy(text);
    std::array<unsigned char, 16> buffer{};
    if (inet_pton(AF_INET, copy.c_str(), buffer.data()) == 1 || inet_pton(AF_INET6, copy.c_str(), buffer.data()) == 1) {
        return true;
    }
    // A host name: dot-separated labels of letters, digits and inner hyphens, 1 to 63 characters each.
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('.', start);
        auto label = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!allowed) {
                return false;
            }
        }
        if (end == std::string_view::npos) {
            return true;
        }
        // After a trailing dot this equals the text's size; substr still allows that and gives an
        // empty label, so the name is refused.
        start = end + 1;
    }
}

} // namespace orvant
