#pragma once

#include "platform/discovery/PathMonitorSource.h"
#include "platform/discovery/ProbeClient.h"
#include "platform/discovery/ServiceBrowseSource.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/OVAsyncStream.h"
#include "platform/runtime/SerialQueue.h"
#include "transport/DiscoveredServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace orvant {

// Viewer side: finds the hosts on the local network by DNS-SD browsing and an HTTPS probe sweep, and
// publishes them as a sorted list whenever it changes. The host itself never runs one.
class ServiceBrowser : public std::enable_shared_from_this<ServiceBrowser> {
public:
    using Snapshot = std::vector<DiscoveredServer>;
    using SnapshotStream = OVAsyncStream<Snapshot>;

    // Everything that reaches outside the process.
    struct Sources {
        std::shared_ptr<ServiceBrowseSource> bonjour;
        std::shared_ptr<PathMonitorSource> paths;
        // Monotonic time: a wall-clock jump must not age or revive entries.
        std::shared_ptr<runtime::Clock> clock;
        std::shared_ptr<ProbeClient> prober;
        std::function<std::vector<std::string>()> localAddresses;

        static Sources system();
    };

    static constexpr const char* serviceType = "_orvant._tcp";
    static constexpr std::uint16_t probePorts[] = {49383, 49393};
    static constexpr std::chrono::seconds timerPeriod{7};
    static constexpr std::chrono::seconds probedEntryLifetime{16};

    // Starts nothing.
    static std::shared_ptr<ServiceBrowser> create(Sources sources = Sources::system(),
                                                  runtime::Executor executor = runtime::nextExecutor());
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;
    // Tears down at once what cancel() would.
    ~ServiceBrowser();

    // Complete sorted lists; only the newest is kept for a slow reader.
    const std::shared_ptr<SnapshotStream>& snapshots() const { return snapshots_; }

    // Browsing, path monitoring, the periodic timer and a full sweep. Made for a single call.
    void start();
    // Restarts browsing and runs a full sweep, unless cancelled.
    void refresh();
    // Stops everything and ends the stream; later calls do nothing.
    void cancel();

private:
    struct ServiceEntry {
        DiscoveredServer server;
        std::set<std::string> addresses;
        std::optional<std::uint16_t> port;
    };
    struct ProbedEntry {
        DiscoveredServer server;
        std::string address;
        std::uint16_t port;
        runtime::Clock::TimePoint answeredAt;
    };
    struct ProbeAnswer;

    ServiceBrowser(Sources sources, runtime::Executor executor);

    // On the queue.
    void startAll();
    void startBrowsing();
    void startPathMonitor();
    void startPeriodicTimer();
    void restartBrowsingAndSweep();
    void performProbe(bool fullSubnet);
    void handleBrowseResults(const std::vector<ServiceBrowseResult>& results);
    void teardown();
    void pruneStaleProbedServers();
    void emitSnapshots();

    // On any thread.
    void handleProbeAnswer(const std::string& address, std::uint16_t port,
                           const std::optional<std::string>& body);
    bool isCancelled() const;
    // Posts `work` to the queue, holding this browser weakly.
    void onQueue(void (ServiceBrowser::*work)());

    Sources sources_;
    std::shared_ptr<SnapshotStream> snapshots_;
    SnapshotStream::Continuation continuation_;
    runtime::SerialQueue queue_;

    // Touched only on the queue (or in the destructor).
    std::unique_ptr<SourceHandle> browser_;
    std::unique_ptr<SourceHandle> pathMonitor_;
    std::unique_ptr<SourceHandle> periodicTimer_;

    mutable std::mutex stateLock_; // guards the fields below; never held across a source or the stream
    bool isCancelled_ = false;
    std::map<std::string, ServiceEntry> bonjourServers_; // by endpoint description
    std::map<std::string, ProbedEntry> probedServers_;   // by "address:port"
    std::set<std::string> knownProbeIPs_;
};

} // namespace orvant
