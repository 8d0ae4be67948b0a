/*
 * Derives the title and subtitle under which a discovered server is listed. The constructor
 * settles the service name once, and displayName later unescapes it for reading, so serviceName()
 * still returns the escaped form.
 */
#include "transport/DiscoveredServer.h"

#include "transport/DnsSdNameUnescaper.h"

namespace orvant {

namespace {

std::string serviceNameOf(const ServerEndpoint& endpoint) {
    const ServerEndpoint::Service* service = endpoint.serviceEndpoint();
    return service ? service->name : std::string();
}

} // namespace

// Members initialize in declaration order, so endpoint_ is already filled when the fallback reads
// it; the parameter has been moved from by then.
DiscoveredServer::DiscoveredServer(ServerEndpoint endpoint, std::optional<std::string> interfaceName,
                                   std::string serviceName)
    : endpoint_(std::move(endpoint))
    , interfaceName_(std::move(interfaceName))
    , serviceName_(serviceName.empty() ? serviceNameOf(endpoint_) : std::move(serviceName)) {}

std::string DiscoveredServer::displayName() const {
    if (!serviceName_.empty())
        return DnsSdNameUnescaper::unescape(serviceName_);
    if (endpoint_.serviceEndpoint())
        return DnsSdNameUnescaper::unescape(serviceNameOf(endpoint_));
    return interfaceName_.value_or("PC");
}

std::string DiscoveredServer::displaySubtitle() const {
    // Absent and empty interface names both give the plain label; "eth0" gives "Bonjour LAN
    // (eth0)".
    if (interfaceName_ && !interfaceName_->empty())
        return "Bonjour LAN (" + *interfaceName_ + ")";
    return "Bonjour LAN";
}

} // namespace orvant
