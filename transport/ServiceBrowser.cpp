/*
 * Merges two views of the network into one sorted list: DNS-SD results, where each delivery
 * replaces the whole browsed table, and probe answers, which are added one by one and age out.
 * Browsing, path updates, timer ticks and list building take turns on the serial queue; probe
 * answers are handled off it and change the tables only under stateLock_. Path updates and
 * refresh() restart browsing with a full sweep, while timer ticks ask only local and already known
 * addresses. cancel() raises its flag at once and leaves the teardown to the queue.
 */
#include "transport/ServiceBrowser.h"

#include "platform/discovery/InterfaceAddresses.h"
#include "platform/discovery/RepeatingTimer.h"
#include "platform/text/CanonicalText.h"
#include "transport/ServerProbeResponse.h"

#include <algorithm>

namespace orvant {

namespace {

constexpr const char* probePath = "/api/probe";
constexpr const char* serverServiceName = "OrvantServer";
constexpr const char* defaultServerName = "Remote PC";
// Labels of the interface a server was found on, shown in its subtitle.
constexpr const char* loopbackLabel = "lo0";
constexpr const char* lanLabel = "LAN";

// The control port a host listens on when its answer does not say: the one of its edition, told apart by
// the web port that answered.
std::uint16_t defaultControlPort(std::uint16_t probePort) {
    return probePort == 49393 ? 49372 : 49370;
}

// "a.b.c" of a dotted address with exactly four non-empty parts.
std::optional<std::string> subnetPrefix(const std::string& address) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dot = address.find('.', begin);
        parts.push_back(address.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
    if (parts.size() != 4 ||
        std::any_of(parts.begin(), parts.end(), [](const auto& part) { return part.empty(); }))
        return std::nullopt;
    return parts[0] + "." + parts[1] + "." + parts[2];
}

// An absent interface name compares unequal to the label, so a server without one counts as not
// loopback.
bool isLoopbackLabel(const std::optional<std::string>& interfaceName) {
    return interfaceName == loopbackLabel;
}

} // namespace

// Completion handler of one probe request. It carries the address and port that were asked, since
// the body need not name them, and holds the browser weakly so that a slow request does not keep
// it alive.
struct ServiceBrowser::ProbeAnswer {
    std::weak_ptr<ServiceBrowser> browser;
    std::string address;
    std::uint16_t port;
    void operator()(std::optional<std::string> body) const {
        if (auto strong = browser.lock())
            strong->handleProbeAnswer(address, port, body);
    }
};

ServiceBrowser::Sources ServiceBrowser::Sources::system() {
    return {ServiceBrowseSource::system(), PathMonitorSource::system(), runtime::Clock::sharedSystem(),
            ProbeClient::system(), &localIPv4Addresses};
}

std::shared_ptr<ServiceBrowser> ServiceBrowser::create(Sources sources, runtime::Executor executor) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership must exist
    // before any work is posted, because onQueue() relies on weak_from_this().
    return std::shared_ptr<ServiceBrowser>(new ServiceBrowser(std::move(sources), std::move(executor)));
}

ServiceBrowser::ServiceBrowser(Sources sources, runtime::Executor executor)
    : sources_(std::move(sources))
    , queue_("Orvant.Transport.ServiceBrowser", std::move(executor)) {
    // Each snapshot is a complete list, so dropping an unread older one loses nothing.
    auto [stream, continuation] = SnapshotStream::makeStream(BufferingPolicy::bufferingNewest(1));
    snapshots_ = std::move(stream);
    continuation_ = std::move(continuation);
}

// No strong reference is left here and weak_from_this() no longer locks, so teardown runs directly
// instead of through onQueue().
ServiceBrowser::~ServiceBrowser() {
    teardown();
}

void ServiceBrowser::onQueue(void (ServiceBrowser::*work)()) {
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    queue_.async([weak, work] {
        if (auto strong = weak.lock())
            ((*strong).*work)();
    });
}

void ServiceBrowser::start() {
    onQueue(&ServiceBrowser::startAll);
}

// The sweep made here finds the first hosts; the periodic timer never sweeps the subnet, it only
// asks known addresses again.
void ServiceBrowser::startAll() {
    startBrowsing();
    startPathMonitor();
    startPeriodicTimer();
    performProbe(true);
}

void ServiceBrowser::refresh() {
    onQueue(&ServiceBrowser::restartBrowsingAndSweep);
}

void ServiceBrowser::cancel() {
    {
        std::lock_guard guard(stateLock_);
        if (isCancelled_)
            return;
        // Set before the teardown is queued, so that timer ticks, path updates and refreshes
        // already waiting on the queue see it and do nothing.
        isCancelled_ = true;
    }
    onQueue(&ServiceBrowser::teardown);
}

bool ServiceBrowser::isCancelled() const {
    std::lock_guard guard(stateLock_);
    return isCancelled_;
}

// Can run twice, once for cancel() and once in the destructor; the null check and the reset let
// the second pass skip the handles. The sources are stopped before the stream is finished.
void ServiceBrowser::teardown() {
    for (auto* source : {&periodicTimer_, &pathMonitor_, &browser_}) {
        if (*source)
            (*source)->cancel();
        source->reset();
    }
    continuation_.finish();
}

void ServiceBrowser::startBrowsing() {
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    // The callback owns a copy of the queue and touches the browser only after the hop, so the
    // source may call it from another thread.
    auto onResults = [weak, queue = queue_](std::vector<ServiceBrowseResult> results) {
        queue.async([weak, results = std::move(results)] {
            if (auto strong = weak.lock())
                strong->handleBrowseResults(results);
        });
    };
    browser_ = sources_.bonjour->browse(serviceType, std::move(onResults));
}

void ServiceBrowser::startPathMonitor() {
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    auto onUpdate = [weak, queue = queue_](PathStatus status) {
        // Only a usable network is worth a new search; losing the network leaves the list to the
        // browse results and to ageing.
        if (status != PathStatus::satisfied)
            return;
        queue.async([weak] {
            auto strong = weak.lock();
            if (strong && !strong->isCancelled())
                strong->restartBrowsingAndSweep();
        });
    };
    pathMonitor_ = sources_.paths->start(std::move(onUpdate));
}

void ServiceBrowser::startPeriodicTimer() {
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    auto onTick = [weak] {
        auto strong = weak.lock();
        if (!strong || strong->isCancelled())
            return;
        // Pruning goes first and judges by the answers already in; those to the probe below arrive
        // later. The tick runs on the queue's strand, so both calls are made directly.
        strong->pruneStaleProbedServers();
        strong->performProbe(false);
    };
    periodicTimer_ = repeatEvery(sources_.clock, queue_.strand(), timerPeriod, std::move(onTick));
}

void ServiceBrowser::restartBrowsingAndSweep() {
    if (isCancelled())
        return;
    // The old browse is cancelled before its handle is replaced, so that two browses do not feed
    // the same table.
    if (browser_)
        browser_->cancel();
    browser_.reset();
    startBrowsing();
    performProbe(true);
}

// Collects the addresses in a set, so one that is local, known and in the swept range is asked
// once per port. The full sweep adds the hosts of each local /24 prefix; without it only this
// machine and earlier answerers are asked.
void ServiceBrowser::performProbe(bool fullSubnet) {
    const std::vector<std::string> local = sources_.localAddresses();
    std::set<std::string> targets(local.begin(), local.end());
    targets.insert("127.0.0.1");
    {
        std::lock_guard guard(stateLock_);
        // Hosts that answered once are asked again on every tick, which renews their entries
        // before the lifetime runs out. Pruning an entry does not remove its address here, so a
        // host that comes back is found without a full sweep.
        targets.insert(knownProbeIPs_.begin(), knownProbeIPs_.end());
    }
    if (fullSubnet) {
        std::set<std::string> prefixes;
        for (const std::string& address : local) {
            if (auto prefix = subnetPrefix(address))
                prefixes.insert(*prefix);
        }
        for (const std::string& prefix : prefixes) {
            // Counts 1 to 30, then jumps to 100 and goes on to 130: 61 hosts for each prefix, or
            // 122 requests over the two probe ports.
            for (int host = 1; host <= 130; host = host == 30 ? 100 : host + 1)
                targets.insert(prefix + "." + std::to_string(host));
        }
    }
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    for (const std::string& target : targets) {
        for (std::uint16_t port : probePorts)
            sources_.prober->get(target, port, probePath, ProbeAnswer{weak, target, port});
    }
}

void ServiceBrowser::handleProbeAnswer(const std::string& address, std::uint16_t port,
                                       const std::optional<std::string>& body) {
    if (!body)
        return;
    const std::optional<ServerProbeResponse> response = ServerProbeResponse::decode(*body);
    // An absent service member also compares unequal, so only an answer that names the expected
    // service gets past this point.
    if (!response || response->service != serverServiceName)
        return;
    const std::string name =
        response->serverName.value_or("").empty() ? defaultServerName : *response->serverName;
    // An answer from web port 49393 without a tcpPort is listed at 49372, one from 49383 at 49370.
    const std::uint16_t controlPort = response->tcpPort.value_or(defaultControlPort(port));
    DiscoveredServer server(ServerEndpoint::hostPort(address, controlPort),
                            address.starts_with("127.") ? loopbackLabel : lanLabel, name);
    const runtime::Clock::TimePoint now = sources_.clock->now();
    {
        std::lock_guard guard(stateLock_);
        // By address and port: two hosts answering with the same name are two entries.
        std::string key = server.id();
        // A repeated answer replaces the entry, which renews its time and takes over a changed
        // name. The key is made beforehand because the server is moved from here.
        probedServers_.insert_or_assign(std::move(key),
                                        ProbedEntry{std::move(server), address, controlPort, now});
        knownProbeIPs_.insert(address);
    }
    // Answers land on many threads at once; lists made on the queue, one after the other, cannot be
    // yielded out of order and leave an older list as the newest.
    onQueue(&ServiceBrowser::emitSnapshots);
}

// Builds a fresh table from the full result set and swaps it in, so an instance missing from the
// results leaves the list. Addresses are gathered over all sightings of an instance, and the first
// known port is kept.
void ServiceBrowser::handleBrowseResults(const std::vector<ServiceBrowseResult>& results) {
    std::map<std::string, ServiceEntry> table;
    for (const ServiceBrowseResult& result : results) {
        std::optional<std::string> interfaceName;
        if (!result.interfaces.empty() && !result.interfaces.front().name.empty())
            interfaceName =
                result.interfaces.front().isLoopback ? loopbackLabel : result.interfaces.front().name;
        DiscoveredServer server(ServerEndpoint::service(result.name, result.type, result.domain),
                                std::move(interfaceName), result.name);
        // The same instance seen on several interfaces is one server; the loopback sighting gives way.
        const std::string key = server.id();
        // The entry gets a copy of the server, so the original is still intact when it has to
        // replace a loopback sighting below.
        auto [entry, added] = table.try_emplace(key, ServiceEntry{server, {}, std::nullopt});
        if (!added && isLoopbackLabel(entry->second.server.interfaceName()) &&
            !isLoopbackLabel(server.interfaceName()))
            entry->second.server = std::move(server);
        entry->second.addresses.insert(result.addresses.begin(), result.addresses.end());
        if (!entry->second.port)
            entry->second.port = result.port;
    }
    {
        std::lock_guard guard(stateLock_);
        bonjourServers_ = std::move(table);
    }
    emitSnapshots();
}

void ServiceBrowser::pruneStaleProbedServers() {
    const runtime::Clock::TimePoint now = sources_.clock->now();
    bool removed = false;
    {
        std::lock_guard guard(stateLock_);
        // With ticks every 7 s and a lifetime of 16 s, a host that falls silent outlives the ticks
        // at 7 and 14 s after its last answer and goes at 21 s.
        removed = std::erase_if(probedServers_, [now](const auto& item) {
                      return now - item.second.answeredAt > probedEntryLifetime;
                  }) > 0;
    }
    if (removed)
        emitSnapshots();
}

// Works on copies so that the lock is not held while matching, sorting or yielding. Must run on
// the queue, which keeps the lists in order.
void ServiceBrowser::emitSnapshots() {
    std::map<std::string, ServiceEntry> bonjour;
    std::map<std::string, ProbedEntry> probed;
    {
        std::lock_guard guard(stateLock_);
        bonjour = bonjourServers_;
        probed = probedServers_;
    }
    Snapshot list;
    std::set<std::string> absorbed;
    for (const auto& [key, entry] : bonjour) {
        // A probe answer stands for a browsed server only when it came from that server's own address and
        // control port; then the list offers the probed address, which needs no resolving.
        const ProbedEntry* match = nullptr;
        for (const auto& [probedKey, candidate] : probed) {
            // A browsed server whose port is still unknown matches nothing, since an empty
            // optional differs from every port.
            if (entry.port != candidate.port || !entry.addresses.contains(candidate.address))
                continue;
            // Each matching answer is absorbed, not just the chosen one; otherwise a host reached
            // by both loopback and LAN address would be listed twice.
            absorbed.insert(probedKey);
            if (!match || (isLoopbackLabel(match->server.interfaceName()) &&
                           !isLoopbackLabel(candidate.server.interfaceName())))
                match = &candidate;
        }
        if (!match) {
            list.push_back(entry.server);
            continue;
        }
        const std::optional<std::string>& browsedInterface = entry.server.interfaceName();
        const bool keepInterface = browsedInterface && !isLoopbackLabel(browsedInterface);
        const bool keepName = !entry.server.serviceName().empty();
        list.emplace_back(match->server.endpoint(),
                          keepInterface ? browsedInterface : match->server.interfaceName(),
                          keepName ? entry.server.serviceName() : match->server.serviceName());
    }
    for (const auto& [key, entry] : probed) {
        if (!absorbed.contains(key))
            list.push_back(entry.server);
    }
    std::vector<std::pair<std::string, DiscoveredServer>> keyed;
    keyed.reserve(list.size());
    for (DiscoveredServer& server : list)
        keyed.emplace_back(canonicalComposition(server.displayName()), std::move(server));
    std::sort(keyed.begin(), keyed.end(), [](const auto& left, const auto& right) {
        if (left.first != right.first)
            return left.first < right.first;
        // Equal names fall back to the id, so their order does not change from one list to the
        // next.
        return left.second.id() < right.second.id();
    });
    Snapshot sorted;
    sorted.reserve(keyed.size());
    for (auto& [name, server] : keyed)
        sorted.push_back(std::move(server));
    continuation_.yield(std::move(sorted));
}

} // namespace orvant
