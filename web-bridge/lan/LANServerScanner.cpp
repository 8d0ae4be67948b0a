/*
 * Sweeps the local subnets for other hosts and shares each result among its callers. discoverPeers
 * answers from the cache or queues the completion; the first one queued starts a Scan, which
 * probes its targets, gathers the peers and hands them sorted to finishScan, which refreshes the
 * cache and runs the queued completions. The scanner's lock_ guards the cache and the queue, each
 * Scan's own lock guards its progress, and neither is held while a probe is started or a
 * completion runs.
 */
#include "web-bridge/lan/LANServerScanner.h"

#include "platform/discovery/InterfaceAddresses.h"
#include "platform/runtime/OneShotContinuation.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <set>

namespace orvant {

namespace {

// Only sortPeers uses this; a peer measured slower than it sorts behind one without a latency.
constexpr int latencyWhenUnknown = 999;

std::vector<std::string> splitDots(const std::string& address) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= address.size()) {
        std::size_t dot = address.find('.', start);
        if (dot == std::string::npos)
            dot = address.size();
        if (dot > start)
            pieces.push_back(address.substr(start, dot - start));
        start = dot + 1;
    }
    return pieces;
}

bool isUsable(const std::string& address) {
    return !address.empty() && !address.starts_with("127.");
}

} // namespace

// One sweep: at most the bound of requests in flight, the next started as one is answered, none once the
// sweep has ended; it ends when all have been answered or the wait is over, whichever comes first, and only
// once.
struct LANServerScanner::Scan : std::enable_shared_from_this<Scan> {
    struct Target {
        std::string ip;
        std::uint16_t port = 0;
    };

    // The bound on requests in flight is raised to at least 1, since with 0 startMore would never
    // start a request.
    Scan(std::weak_ptr<LANServerScanner> owner, std::shared_ptr<runtime::Clock> clock,
         std::shared_ptr<ProbeClient> prober, std::size_t maximumInFlight, std::string selfUUID,
         std::set<std::string> selfAddresses)
        : owner(std::move(owner))
        , clock(std::move(clock))
        , prober(std::move(prober))
        , maximumInFlight(std::max<std::size_t>(maximumInFlight, 1))
        , selfUUID(std::move(selfUUID))
        , selfAddresses(std::move(selfAddresses)) {}

    // Starts requests while there is room. One caller at a time does it; a completion that comes
    // meanwhile (inline from the prober, or on another thread) leaves the room it made to that caller.
    void startMore() {
        {
            std::lock_guard guard(lock);
            if (starting)
                return;
            starting = true;
        }
        while (true) {
            Target target;
            {
                std::lock_guard guard(lock);
                // The test and the reset of starting happen under one lock. A completion lowers
                // inFlight under the same lock before it calls startMore, so either this loop sees
                // the new room or that call finds starting cleared and uses it itself.
                if (finished || nextTarget == targets.size() || inFlight >= maximumInFlight) {
                    starting = false;
                    return;
                }
                target = targets[nextTarget++];
                ++inFlight;
            }
            const runtime::Clock::TimePoint start = clock->now();
            // Called without the lock, because the prober may complete inline and answered takes
            // the lock again. The callback's shared pointer keeps the scan alive until its answer
            // has come, even after the sweep has ended.
            prober->get(target.ip, target.port, "/api/probe",
                        [scan = shared_from_this(), target, start](std::optional<std::string> body) {
                            scan->answered(target.ip, target.port, start, body);
                        });
        }
    }

    // A peer already listed by its UUID, or by its address and port, gives way to the newer answer.
    void appendOrUpdate(DiscoveredLanPeer peer) {
        // The UUID is compared first, so a host that answers on two ports is listed once, with the
        // later answer. A replacement keeps the place of the entry it replaces.
        std::lock_guard guard(lock);
        auto same = std::find_if(peers.begin(), peers.end(), [&peer](const DiscoveredLanPeer& listed) {
            return listed.serverUUID == peer.serverUUID;
        });
        if (same == peers.end())
            same = std::find_if(peers.begin(), peers.end(), [&peer](const DiscoveredLanPeer& listed) {
                return listed.ip == peer.ip && listed.port == peer.port;
            });
        if (same == peers.end())
            peers.push_back(std::move(peer));
        else
            *same = std::move(peer);
    }

    // Runs once for each started request, whether or not a body came, and once more from startScan
    // with an empty address to give back the extra count.
    void answered(const std::string& ip, std::uint16_t port, runtime::Clock::TimePoint start,
                  const std::optional<std::string>& body) {
        std::optional<ServerProbeMetadata> reply;
        if (body)
            reply = ServerProbeMetadata::decode(*body);
        // A host that answers with something else counts as answered but is not listed.
        if (reply && reply->service == ServerProbeMetadata::serviceName) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start).count();
            // A reply is the host itself when its UUID or its address matches. The test for an
            // empty selfUUID keeps a scan without metadata from claiming a reply whose UUID is
            // empty too. The latency is raised to 1 when the answer took less than a millisecond.
            DiscoveredLanPeer peer{reply->serverName,
                                   reply->serverUUID,
                                   ip,
                                   port,
                                   reply->httpPort,
                                   reply->httpsPort,
                                   reply->bonjourHost,
                                   reply->localIPs,
                                   static_cast<int>(std::max<std::int64_t>(elapsed, 1)),
                                   (!selfUUID.empty() && reply->serverUUID == selfUUID) ||
                                       selfAddresses.contains(ip)};
            // The peer has to be listed before outstanding is lowered, or the last answer could be
            // missing from the copy that finish takes.
            appendOrUpdate(std::move(peer));
        }
        bool last = false;
        {
            std::lock_guard guard(lock);
            last = --outstanding == 0;
            // The extra call from startScan never took a place in flight; lowering the unsigned
            // count for it could wrap it round.
            if (!ip.empty())
                --inFlight;
        }
        if (last)
            finish();
        else
            startMore();
    }

    void waitAtMost(std::chrono::milliseconds wait) {
        asio::co_spawn(runtime::nextExecutor(), endAfter(shared_from_this(), wait, waitEnded.get_token()),
                       asio::detached);
    }

    // The coroutine holds the scan by shared pointer, so the scan lives at least until the wait is
    // over or cancelled.
    static asio::awaitable<void> endAfter(std::shared_ptr<Scan> scan, std::chrono::milliseconds wait,
                                          std::stop_token stop) {
        try {
            co_await scan->clock->sleep(wait, stop);
        } catch (const runtime::CancellationError&) {
            co_return; // every request was answered first
        }
        scan->finish();
    }

    void finish() {
        std::vector<DiscoveredLanPeer> result;
        {
            std::lock_guard guard(lock);
            // The last answer and the end of the wait can both arrive here; the first one wins and
            // the other does nothing.
            if (finished)
                return;
            finished = true;
            // A copy, because late answers may still change peers once the lock is released.
            result = peers;
        }
        // Wakes endAfter from its sleep when the answers came first; when the wait itself ended
        // the sweep, it has no sleep left to cancel.
        waitEnded.request_stop();
        sortPeers(result);
        if (auto scanner = owner.lock())
            scanner->finishScan(std::move(result));
    }

    // Weak, so a running sweep does not keep its scanner alive; if the scanner is gone, finish
    // drops the result.
    std::weak_ptr<LANServerScanner> owner;
    std::shared_ptr<runtime::Clock> clock;
    const std::shared_ptr<ProbeClient> prober;
    const std::size_t maximumInFlight;
    const std::string selfUUID;
    const std::set<std::string> selfAddresses;
    std::stop_source waitEnded;
    std::mutex lock;
    // Guarded by lock. Answers that come after the end still land here, where nobody reads them.
    std::vector<DiscoveredLanPeer> peers;
    // Requests not yet answered, started or not, plus the extra one that startScan holds.
    std::size_t outstanding = 0;
    bool finished = false;
    // Every request of the sweep, in order; those before nextTarget have been started.
    std::vector<Target> targets;
    std::size_t nextTarget = 0;
    std::size_t inFlight = 0;
    bool starting = false;
};

const std::shared_ptr<LANServerScanner>& LANServerScanner::shared() {
    static const std::shared_ptr<LANServerScanner> scanner = create({});
    return scanner;
}

std::shared_ptr<LANServerScanner> LANServerScanner::create(Settings settings) {
    if (!settings.prober)
        settings.prober = ProbeClient::make(std::chrono::milliseconds(1200), std::chrono::milliseconds(2000));
    if (!settings.clock)
        settings.clock = runtime::Clock::sharedSystem();
    if (!settings.localAddresses)
        settings.localAddresses = &localIPv4Addresses;
    // The constructor is private, so make_shared cannot reach it. The scanner must be owned by a
    // shared_ptr, because startScan hands out weak_from_this.
    return std::shared_ptr<LANServerScanner>(new LANServerScanner(std::move(settings)));
}

LANServerScanner::LANServerScanner(Settings settings)
    : settings_(std::move(settings)) {}

void LANServerScanner::discoverPeers(std::optional<ServerProbeMetadata> currentMetadata, bool forceRefresh,
                                     Completion completion) {
    std::unique_lock guard(lock_);
    const runtime::Clock::TimePoint now = settings_.clock->now();
    // With the default lifetime of 8000 ms, a result 7999 ms old is still served and one of
    // exactly 8000 ms is not.
    if (!forceRefresh && lastScanTime_ && now - *lastScanTime_ < settings_.cacheLifetime && !cachedPeers_.empty()) {
        std::vector<DiscoveredLanPeer> cached = cachedPeers_;
        // Released first, so the completion may call discoverPeers again without locking the mutex
        // twice.
        guard.unlock();
        completion(std::move(cached));
        return;
    }
    // Queued under the same lock in which finishScan takes the queue and clears isScanning_, so no
    // completion is left behind. A caller that joins a running scan gets that scan's result, even
    // with forceRefresh, and its metadata is not used.
    pendingCompletions_.push_back(std::move(completion));
    if (isScanning_)
        return;
    isScanning_ = true;
    // startScan must run unlocked: if the prober answers inline, the scan can end inside it and
    // finishScan takes lock_.
    guard.unlock();
    startScan(std::move(currentMetadata));
}

asio::awaitable<std::vector<DiscoveredLanPeer>>
LANServerScanner::discoverPeers(std::optional<ServerProbeMetadata> currentMetadata, bool forceRefresh) {
    auto result = runtime::OneShotContinuation<std::vector<DiscoveredLanPeer>>::make();
    // For a cached answer this runs before wait is reached, so the continuation has to keep a
    // value that arrives early.
    Completion deliver = [result](std::vector<DiscoveredLanPeer> peers) { result->resume(std::move(peers)); };
    discoverPeers(std::move(currentMetadata), forceRefresh, std::move(deliver));
    co_return co_await result->wait();
}

void LANServerScanner::startScan(std::optional<ServerProbeMetadata> metadata) {
    std::vector<std::string> addresses;
    if (metadata && !metadata->localIPs.empty())
        addresses = metadata->localIPs;
    else
        addresses = settings_.localAddresses();
    const std::vector<std::string> subnets = settings_.subnets ? *settings_.subnets : subnetsOf(addresses);
    const std::vector<std::uint16_t> ports = portsFor(metadata, settings_.editionPorts);

    auto scan = std::make_shared<Scan>(weak_from_this(), settings_.clock, settings_.prober,
                                       settings_.maximumProbesInFlight, metadata ? metadata->serverUUID : "",
                                       std::set<std::string>(addresses.begin(), addresses.end()));
    // The host lists itself without being probed, so a scan with metadata never ends empty. No
    // request has started yet, so peers can be filled without the lock.
    if (metadata) {
        auto firstUsable = std::find_if(addresses.begin(), addresses.end(), &isUsable);
        scan->peers.push_back({metadata->serverName, metadata->serverUUID,
                               firstUsable == addresses.end() ? "127.0.0.1" : *firstUsable,
                               metadata->httpsPort.value_or(49383), metadata->httpPort, metadata->httpsPort,
                               metadata->bonjourHost, addresses, 1, true});
    }
    for (const std::string& subnet : subnets)
        for (int number : hostNumbers())
            for (std::uint16_t port : ports)
                scan->targets.push_back({subnet + "." + std::to_string(number), port});
    // One subnet and two ports give 254 * 2 = 508 targets, so the count starts at 509. With no
    // targets at all, the extra one alone ends the scan.
    scan->outstanding = scan->targets.size() + 1;
    // Started before the first request, so the time spent starting requests counts towards the
    // wait.
    scan->waitAtMost(settings_.scanWait);
    scan->startMore();
    // The extra count kept the scan from ending while its first requests were being started.
    scan->answered({}, 0, {}, std::nullopt);
}

void LANServerScanner::finishScan(std::vector<DiscoveredLanPeer> peers) {
    std::vector<Completion> waiting;
    {
        std::lock_guard guard(lock_);
        // An empty result leaves the earlier peers in the cache, though the callers waiting on
        // this scan still receive the empty list.
        if (!peers.empty())
            cachedPeers_ = peers;
        lastScanTime_ = settings_.clock->now();
        isScanning_ = false;
        waiting.swap(pendingCompletions_);
    }
    // The lock is free here, so a completion may ask for another scan; its request goes into the
    // new queue, not the one being walked.
    for (Completion& completion : waiting)
        completion(peers);
}

std::vector<std::string> LANServerScanner::subnetsOf(const std::vector<std::string>& addresses) {
    auto collect = [&addresses](bool privateOnly) {
        std::vector<std::string> subnets;
        for (const std::string& address : addresses) {
            if (!isUsable(address))
                continue;
            std::vector<std::string> pieces = splitDots(address);
            if (pieces.size() != 4 || (privateOnly && pieces[0] != "192" && pieces[0] != "172"))
                continue;
            std::string subnet = pieces[0] + "." + pieces[1] + "." + pieces[2];
            if (std::find(subnets.begin(), subnets.end(), subnet) == subnets.end())
                subnets.push_back(std::move(subnet));
        }
        return subnets;
    };
    std::vector<std::string> subnets = collect(true);
    if (subnets.empty())
        subnets = collect(false);
    if (subnets.empty())
        subnets = {"192.168.100", "192.168.1", "192.168.0"};
    return subnets;
}

std::vector<std::uint16_t> LANServerScanner::portsFor(const std::optional<ServerProbeMetadata>& metadata,
                                                      const std::vector<std::uint16_t>& editionPorts) {
    std::vector<std::uint16_t> ports = editionPorts;
    if (metadata && metadata->httpsPort &&
        std::find(ports.begin(), ports.end(), *metadata->httpsPort) == ports.end())
        ports.push_back(*metadata->httpsPort);
    return ports;
}

// The order decides who is probed first, which matters when the wait ends before every target has
// been started. 0 and 255 are left out as the network and broadcast addresses of a /24.
std::vector<int> LANServerScanner::hostNumbers() {
    std::vector<int> numbers;
    for (int number = 100; number <= 254; ++number)
        numbers.push_back(number);
    for (int number = 1; number <= 99; ++number)
        numbers.push_back(number);
    return numbers;
}

void LANServerScanner::sortPeers(std::vector<DiscoveredLanPeer>& peers) {
    std::stable_sort(peers.begin(), peers.end(), [](const DiscoveredLanPeer& a, const DiscoveredLanPeer& b) {
        // The host itself leads whatever its latency: at 50 ms it still comes before a peer at 3
        // ms.
        if (a.isSelf != b.isSelf)
            return a.isSelf;
        return a.latency.value_or(latencyWhenUnknown) < b.latency.value_or(latencyWhenUnknown);
    });
}

} // namespace orvant
