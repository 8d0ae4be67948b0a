/*
 * Pins down how network interfaces are scored, named, filtered and sorted, how the default route
 * is found, and which typed server addresses are accepted. Nearly all tests hand in made-up
 * listings and route tables, so their results don't depend on the machine. The namespace test
 * alone asks the real system, from a thread whose network is cut down first, and it skips itself
 * where that isn't permitted.
 */
#include "server-app/model/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sstream>
#include <thread>

namespace orvant {
namespace {

// Builds an entry that the listing keeps as it stands. Tests then spoil one flag at a time to see
// the entry dropped for that reason alone.
InterfaceAddress ipv4(std::string name, std::string address, bool pointToPoint = false) {
    InterfaceAddress entry{std::move(name), true, true, false, true, std::move(address)};
    entry.isPointToPoint = pointToPoint;
    return entry;
}

// The sums are written in parts to show the shares. In the first three rows the third part follows
// the address: 30 for 192.168, 20 for 10 and 10 for 172.16, so eth0 reaches 1220 and wlan0 195.
// Tunnels, bridges and access points get a flat 10, 30 or 5 whatever their address, below the 110
// of the plain eth1.
TEST(NetworkInterfacesTest, ScoresRankTheDefaultRoutesDeviceFirstAndVirtualLinksLast) {
    struct Case {
        std::string name;
        std::string address;
        bool pointToPoint;
        bool device;
        int expected;
    };
    const std::optional<std::string> primary = "eth0";
    for (const auto& [name, address, pointToPoint, device, expected] : {
             Case{"eth0", "192.168.1.10", false, true, 1100 + 40 + 30 + 50},
             Case{"wlan0", "10.0.0.7", false, true, 100 + 40 + 20 + 35},
             Case{"enp3s0", "172.16.0.2", false, true, 100 + 40 + 10 + 35},
             Case{"eth1", "203.0.113.9", false, false, 100 + 10},
             Case{"tun0", "10.8.0.1", false, false, 10},
             Case{"wg0", "10.9.0.1", false, false, 10},
             Case{"xyz0", "10.1.0.1", true, false, 10},
             Case{"br0", "192.168.1.2", false, false, 30},
             Case{"docker0", "172.17.0.1", false, false, 30},
             Case{"ap0", "192.168.4.1", false, true, 5},
             Case{"p2p-wlan0-0", "192.168.49.1", false, false, 5},
         }) {
        EXPECT_EQ(interfaceScore(name, address, pointToPoint, primary, device), expected) << name;
    }
    // A tunnel that carries the default route still ranks low.
    EXPECT_EQ(interfaceScore("tun0", "10.8.0.1", false, std::optional<std::string>("tun0"), false), 10);
}

// The name xyz0 appears twice to show what the point-to-point flag does: with it the link counts
// as a VPN, without it the bare name is shown.
TEST(NetworkInterfacesTest, DisplayNamesFollowTheKindOfLink) {
    EXPECT_EQ(interfaceDisplayName("wlan0", false), "Wi-Fi (wlan0)");
    EXPECT_EQ(interfaceDisplayName("wlp2s0", false), "Wi-Fi (wlp2s0)");
    EXPECT_EQ(interfaceDisplayName("eth0", false), "Ethernet (eth0)");
    EXPECT_EQ(interfaceDisplayName("enp3s0", false), "Ethernet (enp3s0)");
    EXPECT_EQ(interfaceDisplayName("tun0", false), "VPN (tun0)");
    EXPECT_EQ(interfaceDisplayName("xyz0", true), "VPN (xyz0)");
    EXPECT_EQ(interfaceDisplayName("virbr0", false), "Bridge (virbr0)");
    EXPECT_EQ(interfaceDisplayName("xyz0", false), "xyz0");
}

TEST(NetworkInterfacesTest, TheListingKeepsUsableIPv4AddressesBestFirst) {
    InterfaceListing listing;
    listing.primaryInterface = "eth1";
    listing.isDevice = [](const std::string& name) {
        return name.starts_with("eth");
    };
    auto down = ipv4("eth9", "192.168.9.9");
    down.isRunning = false;
    auto loopback = ipv4("lo", "127.0.0.1");
    loopback.isLoopback = true;
    auto v6 = ipv4("eth1", "fe80::1");
    v6.isIPv4 = false;
    listing.addresses = {ipv4("tun0", "10.8.0.2"), ipv4("eth0", "10.0.0.7"),   loopback,
                         ipv4("eth1", "192.168.1.5"), ipv4("eth1", "192.168.1.6"), ipv4("eth1", "192.168.1.5"),
                         v6, down, ipv4("eth2", "169.254.3.4")};

    auto ranked = rankNetworkInterfaces(listing);
    ASSERT_EQ(ranked.size(), 4u);
    // eth1 leads although eth0 is listed earlier, because it is the primary interface; the last
    // field carries that mark.
    EXPECT_EQ(ranked[0], (NetworkInterfaceInfo{"eth1", "Ethernet (eth1)", "192.168.1.5", true}));
    EXPECT_EQ(ranked[1], (NetworkInterfaceInfo{"eth1", "Ethernet (eth1)", "192.168.1.6", true}));
    EXPECT_EQ(ranked[2], (NetworkInterfaceInfo{"eth0", "Ethernet (eth0)", "10.0.0.7", false}));
    EXPECT_EQ(ranked[3], (NetworkInterfaceInfo{"tun0", "VPN (tun0)", "10.8.0.2", false}));
    EXPECT_TRUE(rankNetworkInterfaces(InterfaceListing{}).empty());
}

TEST(NetworkInterfacesTest, TheDefaultRouteWithTheLowestMetricIsPrimary) {
    // Three rows have the destination 00000000. tun0 has the lowest metric, 1, but its flags lack
    // the "up" bit, so eth0 with 100 wins over wlan0 with 600. The other eth0 row is a subnet
    // route, and the malformed line must be passed over without ending the search.
    std::istringstream table(
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "tun0\t00000000\t00000000\t0000\t0\t0\t1\t00000000\t0\t0\t0\n"
        "garbage line\n");
    EXPECT_EQ(defaultRouteInterface(table), "eth0");
    std::istringstream none("Iface\tDestination\n");
    EXPECT_EQ(defaultRouteInterface(none), std::nullopt);
}

TEST(NetworkInterfacesTest, ALoopbackOnlyNetworkNamespaceListsNothing) {
    // A namespace of this thread alone: only its loopback interface exists there.
    bool unshared = false;
    // Both start with filler values, so an empty result proves that the calls ran and found
    // nothing.
    std::vector<NetworkInterfaceInfo> ranked{{"x", "x", "x", false}};
    std::optional<std::string> route = "x";
    // unshare moves only the calling thread, so the other tests keep their network. The join comes
    // before the results are read, so they need no lock.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            return;
        }
        unshared = true;
        ranked = rankNetworkInterfaces(InterfaceListing::system());
        route = defaultRouteInterface();
    }).join();
    if (!unshared) {
        GTEST_SKIP() << "no right to make a network namespace";
    }
    EXPECT_TRUE(ranked.empty());
    EXPECT_EQ(route, std::nullopt);
}

// Colons are fine within an IPv6 literal such as ::1, but a port after a host name is refused. A
// hyphen may stand inside a label, not at its start or end, and an empty label as in "a..b" is
// refused.
TEST(NetworkInterfacesTest, ATypedAddressMustBeAnIPLiteralOrAHostName) {
    for (auto accepted : {"192.168.1.20", "::1", "fd00::5", "studio.local", "host-1", "a.b.c"}) {
        EXPECT_TRUE(isAcceptableServerAddress(accepted)) << accepted;
    }
    for (auto refused : {"", "evil.example\"><script>", "a b", "host:8443", "-host", "host-", "a..b",
                         "1.2.3.4/24", "http://x", "name;rm"}) {
        EXPECT_FALSE(isAcceptableServerAddress(refused)) << refused;
    }
}

} // namespace
} // namespace orvant
