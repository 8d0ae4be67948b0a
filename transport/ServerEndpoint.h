#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace orvant {

// Where a discovered server can be reached: a DNS-SD service instance, or an address and port.
class ServerEndpoint {
public:
    struct Service {
        std::string name;
        std::string type;
        std::string domain;
        friend bool operator==(const Service&, const Service&) = default;
    };
    struct HostPort {
        std::string host;
        std::uint16_t port = 0;
        friend bool operator==(const HostPort&, const HostPort&) = default;
    };

    static ServerEndpoint service(std::string name, std::string type, std::string domain);
    static ServerEndpoint hostPort(std::string host, std::uint16_t port);

    const Service* serviceEndpoint() const { return std::get_if<Service>(&value_); }
    const HostPort* hostPortEndpoint() const { return std::get_if<HostPort>(&value_); }

    // "name.type.domain" for a service, "host:port" (an IPv6 host in brackets) otherwise.
    std::string description() const;

    friend bool operator==(const ServerEndpoint&, const ServerEndpoint&) = default;

private:
    explicit ServerEndpoint(std::variant<Service, HostPort> value)
        : value_(std::move(value)) {}

    std::variant<Service, HostPort> value_;
};

} // namespace orvant

template <> struct std::hash<orvant::ServerEndpoint> {
    std::size_t operator()(const orvant::ServerEndpoint& endpoint) const noexcept {
        return std::hash<std::string>()(endpoint.description());
    }
};
