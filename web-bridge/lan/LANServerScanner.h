#pragma once

#include "platform/discovery/ProbeClient.h"
#include "platform/runtime/Clock.h"
#include "web-bridge/lan/DiscoveredLanPeer.h"
#include "web-bridge/lan/ServerProbeMetadata.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

namespace asio = boost::asio;

// Finds the other hosts of this system on the local /24 subnets: an HTTPS GET of "/api/probe" to every
// host number of every subnet on the editions' HTTPS ports and the host's own, a bounded number at a time,
// accepting any certificate (the answer is a self-description, never a reason to trust). The host itself
// comes first, the rest by response time. A scan is bounded in time, its result is kept for a while, and
// callers that arrive during a scan share it.
class LANServerScanner : public std::enable_shared_from_this<LANServerScanner> {
public:
    using Completion = std::function<void(std::vector<DiscoveredLanPeer>)>;

    struct Settings {
        // Request time-out 1.2 s, resource time-out 2 s.
        std::shared_ptr<ProbeClient> prober;
        // Monotonic, so a wall-clock jump neither revives nor ages the cache; the scan's wait runs on it too.
        std::shared_ptr<runtime::Clock> clock;
        // The host's IPv4 addresses when the metadata names none.
        std::function<std::vector<std::string>()> localAddresses;
        // Three-part prefixes to scan in place of those the addresses give.
        std::optional<std::vector<std::string>> subnets;
        // The two editions' HTTPS ports; the host's own is added when it is neither.
        std::vector<std::uint16_t> editionPorts{49383, 49393};
        std::chrono::milliseconds scanWait{4500};
        std::chrono::milliseconds cacheLifetime{8000};
        // Each probe holds a descriptor until it is answered or times out (1.2 s on an address nobody
        // has): every probe at once held over a thousand for two subnets. 128 keep the descriptors of
        // everything else and still reach about 480 probes within the wait when nobody answers.
        std::size_t maximumProbesInFlight = 128;
    };

    // The process-wide scanner with the system's prober, clock and interfaces.
    static const std::shared_ptr<LANServerScanner>& shared();
    // Any member left empty gets the system's.
    static std::shared_ptr<LANServerScanner> create(Settings settings);

    // The cache while it is younger than its lifetime and not empty (unless forceRefresh), else the
    // running scan's result, else a new scan's. The completion runs on the caller's thread for a cached
    // answer, otherwise on the scan's.
    void discoverPeers(std::optional<ServerProbeMetadata> currentMetadata, bool forceRefresh,
                       Completion completion);
    asio::awaitable<std::vector<DiscoveredLanPeer>> discoverPeers(std::optional<ServerProbeMetadata> currentMetadata,
                                                                  bool forceRefresh);

    // The three-part prefixes of the addresses: those of 192.x and 172.x addresses when there are any,
    // else of every address, else the three fixed 192.168 subnets. Loopback and malformed addresses
    // count for nothing.
    static std::vector<std::string> subnetsOf(const std::vector<std::string>& addresses);
    // The edition ports, then the host's own HTTPS port when it is none of them.
    static std::vector<std::uint16_t> portsFor(const std::optional<ServerProbeMetadata>& metadata,
                                               const std::vector<std::uint16_t>& editionPorts);
    // 100 to 254, then 1 to 99.
    static std::vector<int> hostNumbers();
    // The host itself first, then by latency (none counting as 999), keeping the order of equals.
    static void sortPeers(std::vector<DiscoveredLanPeer>& peers);

private:
    struct Scan;

    explicit LANServerScanner(Settings settings);

    void startScan(std::optional<ServerProbeMetadata> metadata);
    void finishScan(std::vector<DiscoveredLanPeer> peers);

    Settings settings_;
    std::mutex lock_;
    // Guarded by lock_.
    std::vector<DiscoveredLanPeer> cachedPeers_;
    std::optional<runtime::Clock::TimePoint> lastScanTime_;
    bool isScanning_ = false;
    std::vector<Completion> pendingCompletions_;
};

} // namespace orvant
