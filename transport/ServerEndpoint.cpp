/*
 * Builds an endpoint as one of two variant alternatives and renders it as text. The header's hash
 * is taken from that same text, so equal endpoints hash alike.
 */
#include "transport/ServerEndpoint.h"

namespace orvant {

ServerEndpoint ServerEndpoint::service(std::string name, std::string type, std::string domain) {
    return ServerEndpoint(Service{std::move(name), std::move(type), std::move(domain)});
}

ServerEndpoint ServerEndpoint::hostPort(std::string host, std::uint16_t port) {
    return ServerEndpoint(HostPort{std::move(host), port});
}

std::string ServerEndpoint::description() const {
    if (const Service* service = serviceEndpoint())
        return service->name + "." + service->type + "." + service->domain;
    const HostPort& endpoint = std::get<HostPort>(value_);
    const bool bracketed = endpoint.host.find(':') != std::string::npos;
    return (bracketed ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

} // namespace orvant
