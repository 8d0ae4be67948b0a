/*
 * Browses for services of one type and hands the caller the full list of results after a change.
 * begin() sets up a client and a browser, then starts the poll thread. From there onBrowsed() adds
 * and removes table entries and starts resolvers, resolved() fills in address and port, and both
 * pass the table on through deliver(). cancel() joins the thread first, so it can take the table
 * and the Avahi objects apart without the poll's lock.
 */
#include "platform/discovery/AvahiClientThread.h"
#include "platform/discovery/ServiceBrowseSource.h"
#include "platform/discovery/InterfaceAddresses.h"
#include "platform/log/Logger.h"

#include <atomic>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <tuple>

namespace orvant {

namespace {

const Logger& log() {
    static const Logger logger("local.orvant.transport", "BonjourBrowser");
    return logger;
}

void reportOff(const char* reason) {
    static std::atomic<bool> reported{false};
    // The flag is shared by all browses in the process, so failures after the first stay silent,
    // even when their reason differs.
    if (!reported.exchange(true))
        log().info("Bonjour browsing is off: {}", reason);
}

// One browse on a threaded poll of its own. Every Avahi callback runs on the poll thread with the
// poll's lock held; the results table is touched only there.
class AvahiBrowse final : public SourceHandle {
public:
    AvahiBrowse(std::string type, ServiceBrowseSource::ResultsHandler handler)
        : type_(std::move(type))
        , handler_(std::move(handler)) {}

    ~AvahiBrowse() override { cancel(); }

    void begin() {
        std::string failure;
        connection_ = AvahiClientThread::connect(failure);
        if (!connection_) {
            reportOff(failure.c_str());
            return;
        }
        client_ = connection_->client();
        // No thread runs yet, so no callback can arrive and the poll's lock is not needed. Avahi
        // keeps the bare `this`; the destructor's cancel() ends the callbacks before the object
        // goes.
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(),
                                             nullptr, AvahiLookupFlags(0), &AvahiBrowse::browsed, this);
        if (!browser_) {
            reportOff(avahi_strerror(avahi_client_errno(client_)));
            return;
        }
        if (!connection_->start())
            reportOff("the poll thread did not start");
    }

    // Never from the poll thread: stopping the poll joins it.
    void cancel() override {
        std::lock_guard guard(cancelLock_);
        // Once the thread is joined, no callback can touch the table or call handler_. Resolvers
        // and browser are then freed before connection_, whose client they live on. The cleared
        // table and pointers leave a second call nothing to do.
        if (connection_)
            connection_->stop();
        for (auto& [key, entry] : entries_) {
            if (entry.resolver)
                avahi_service_resolver_free(entry.resolver);
        }
        entries_.clear();
        if (browser_)
            avahi_service_browser_free(browser_);
        browser_ = nullptr;
        client_ = nullptr;
        connection_.reset();
    }

private:
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
    // One sighting of a service: seen on 2 interfaces over both IPv4 and IPv6, it has 4 entries.
    // The resolver is null when no resolve is pending.
    struct Entry {
        ServiceBrowseResult result;
        AvahiServiceResolver* resolver = nullptr;
    };

    static Key keyOf(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                     const char* domain) {
        return {interface, protocol, name ? name : "", type ? type : "", domain ? domain : ""};
    }

    static ServiceInterface interfaceOf(AvahiIfIndex index) {
        char name[IF_NAMESIZE] = {};
        // A negative index names no particular interface, and the lookup fails when the interface
        // has gone; both give a default ServiceInterface.
        if (index < 0 || !if_indextoname(static_cast<unsigned>(index), name))
            return {};
        return {name, isLoopbackInterface(name).value_or(false)};
    }

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                        AvahiLookupResultFlags, void* self) {
        static_cast<AvahiBrowse*>(self)->onBrowsed(interface, protocol, event, name, type, domain);
    }

    void onBrowsed(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                   const char* type, const char* domain) {
        const Key key = keyOf(interface, protocol, name, type, domain);
        if (event == AVAHI_BROWSER_NEW) {
            Entry& entry = entries_[key];
            entry.result.name = std::get<2>(key);
            entry.result.type = std::get<3>(key);
            entry.result.domain = std::get<4>(key);
            entry.result.interfaces = {interfaceOf(interface)};
            // A repeated event for a known key keeps the resolver still running instead of
            // overwriting its pointer. AVAHI_PROTO_INET asks for an IPv4 address even where the
            // service was seen over IPv6.
            if (!entry.resolver)
                entry.resolver = avahi_service_resolver_new(client_, interface, protocol, name, type, domain,
                                                            AVAHI_PROTO_INET, AvahiLookupFlags(0),
                                                            &AvahiBrowse::resolved, this);
            // This does not wait for the resolver, so a service new to the table is listed first
            // without address and port, then again once resolved() has them.
            deliver();
        } else if (event == AVAHI_BROWSER_REMOVE) {
            auto found = entries_.find(key);
            if (found == entries_.end())
                return;
            if (found->second.resolver)
                avahi_service_resolver_free(found->second.resolver);
            entries_.erase(found);
            deliver();
        }
    }

    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                         const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                         AvahiLookupResultFlags, void* self) {
        auto* browse = static_cast<AvahiBrowse*>(self);
        // The lookup comes before the free because the name strings may belong to the resolver. A
        // resolver is used for one answer, then freed.
        auto found = browse->entries_.find(keyOf(interface, protocol, name, type, domain));
        avahi_service_resolver_free(resolver);
        if (found == browse->entries_.end())
            return;
        // Cleared before the checks below, so that a failed resolve leaves no dangling pointer for
        // onBrowsed() or cancel() to free again. The entry itself stays listed.
        found->second.resolver = nullptr;
        if (event != AVAHI_RESOLVER_FOUND || !address || address->proto != AVAHI_PROTO_INET)
            return;
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        found->second.result.addresses = {text};
        found->second.result.port = port;
        browse->deliver();
    }

    void deliver() {
        std::vector<ServiceBrowseResult> results;
        results.reserve(entries_.size());
        for (const auto& [key, entry] : entries_)
            results.push_back(entry.result);
        // The handler runs on the poll thread with the poll's lock held. It gets a copy of the
        // whole table, empty once the last service has gone.
        handler_(std::move(results));
    }

    std::string type_;
    ServiceBrowseSource::ResultsHandler handler_;
    std::mutex cancelLock_; // serialises cancel() with itself; never held in an Avahi callback
    std::unique_ptr<AvahiClientThread> connection_;
    AvahiClient* client_ = nullptr; // the connection's, for the callbacks
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, Entry> entries_;
};

class AvahiServiceBrowseSource final : public ServiceBrowseSource {
public:
    std::unique_ptr<SourceHandle> browse(const std::string& type, ResultsHandler handler) override {
        auto browse = std::make_shared<AvahiBrowse>(type, std::move(handler));
        browse->begin();
        return std::make_unique<CancellingHandle<AvahiBrowse>>(std::move(browse));
    }
};

} // namespace

std::shared_ptr<ServiceBrowseSource> ServiceBrowseSource::system() {
    static const std::shared_ptr<ServiceBrowseSource> source = std::make_shared<AvahiServiceBrowseSource>();
    return source;
}

} // namespace orvant
