/*
 * Watches the kernel for interface and address changes and tells a handler whether the network
 * path is usable. A notification serves only as a wake-up: its content is thrown away, the
 * addresses are listed afresh, and the handler runs if that snapshot differs from the last one.
 * This happens on the monitor's strand, which guards its state without a lock. Each start() makes
 * a separate monitor with its own socket, stopped through the returned handle.
 */
#include "platform/discovery/InterfaceAddresses.h"
#include "platform/discovery/PathMonitorSource.h"
#include "platform/log/Logger.h"
#include "platform/runtime/Runtime.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant {

namespace {

namespace asio = boost::asio;

const Logger& log() {
    static const Logger logger("local.orvant.transport", "PathMonitor");
    return logger;
}

// What decides the path: the usable addresses of the interfaces that are up, loopback aside.
struct PathSnapshot {
    // Sorted, so a different listing order alone does not count as a change.
    std::set<std::string> addresses; // "interface/address"
    bool operator==(const PathSnapshot&) const = default;

    PathStatus status() const { return addresses.empty() ? PathStatus::unsatisfied : PathStatus::satisfied; }

    static PathSnapshot current() {
        PathSnapshot snapshot;
        for (const InterfaceAddress& entry : interfaceAddresses()) {
            // A link-local IPv6 address alone leads nowhere beyond the link.
            if (entry.isLoopback || !entry.isUp || !entry.isRunning ||
                (!entry.isIPv4 && entry.address.starts_with("fe80:")))
                continue;
            snapshot.addresses.insert(entry.interfaceName + "/" + entry.address);
        }
        return snapshot;
    }
};

// Listens to the kernel's link and address notifications on a route netlink socket, on a strand of its
// own, and reports the path whenever what decides it changed.
class NetlinkMonitor final : public SourceHandle, public std::enable_shared_from_this<NetlinkMonitor> {
public:
    explicit NetlinkMonitor(PathMonitorSource::UpdateHandler handler)
        : strand_(runtime::makeStrand(runtime::nextExecutor()))
        , socket_(strand_)
        , handler_(std::move(handler)) {}

    // Kept out of the constructor because shared_from_this() needs an owning shared_ptr. If the
    // socket cannot be opened or bound, the path is still reported once, and wait() then does
    // nothing.
    void begin() {
        const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (descriptor >= 0) {
            sockaddr_nl local{};
            local.nl_family = AF_NETLINK;
            local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
            if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
                socket_.assign(descriptor);
            } else {
                ::close(descriptor);
            }
        }
        if (!socket_.is_open())
            log().error("Network path changes are not watched: no route netlink socket ({})", errno);
        auto self = shared_from_this();
        // The socket is bound before the first snapshot, so a change in between is queued and
        // wakes the first wait.
        asio::post(strand_, [self] {
            self->report(true);
            self->wait();
        });
    }

    void cancel() override {
        auto self = shared_from_this();
        asio::post(strand_, [self] {
            self->cancelled_ = true;
            boost::system::error_code ignored;
            // Closing aborts the pending wait, and its handler then lets go of the monitor.
            self->socket_.close(ignored);
        });
    }

private:
    void wait() {
        if (cancelled_ || !socket_.is_open())
            return;
        auto self = shared_from_this();
        socket_.async_wait(asio::posix::stream_descriptor::wait_read,
                           [self](boost::system::error_code error) {
                               // The flag covers a wait that had already completed when cancel()
                               // took effect.
                               if (error || self->cancelled_)
                                   return;
                               // Drained before the snapshot is taken, so a later change makes the
                               // socket readable again; messages left unread would end the next
                               // wait at once.
                               self->drain();
                               self->report(false);
                               self->wait();
                           });
    }

    void drain() {
        char buffer[8192];
        while (::recv(socket_.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    // The first report must be forced: with no usable address the snapshot equals the empty last_
    // and would be dropped. Later ones can repeat a status, as when a second address appears and
    // the path stays satisfied.
    void report(bool always) {
        PathSnapshot snapshot = PathSnapshot::current();
        if (!always && snapshot == last_)
            return;
        last_ = std::move(snapshot);
        handler_(last_.status());
    }

    runtime::Strand strand_;
    asio::posix::stream_descriptor socket_;
    PathMonitorSource::UpdateHandler handler_;
    PathSnapshot last_;
    bool cancelled_ = false;
};

class NetlinkPathMonitor final : public PathMonitorSource {
public:
    std::unique_ptr<SourceHandle> start(UpdateHandler handler) override {
        auto monitor = std::make_shared<NetlinkMonitor>(std::move(handler));
        monitor->begin();
        return std::make_unique<CancellingHandle<NetlinkMonitor>>(std::move(monitor));
    }
};

} // namespace

std::shared_ptr<PathMonitorSource> PathMonitorSource::system() {
    static const std::shared_ptr<PathMonitorSource> monitor = std::make_shared<NetlinkPathMonitor>();
    return monitor;
}

} // namespace orvant
