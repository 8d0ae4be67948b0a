#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvant {

// Keeps one service advertised for as long as it lives.
class ServiceRegistration {
public:
    virtual ~ServiceRegistration() = default;
};

// DNS-SD advertising of a listening service in the default domain, without a TXT record. The system's
// backend is platform/discovery's AvahiServiceAdvertiser.
class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;

    // Never fails: where advertising is impossible the registration simply advertises nothing.
    virtual std::unique_ptr<ServiceRegistration> advertise(const std::string& type, const std::string& name,
                                                           std::uint16_t port) = 0;
};

} // namespace orvant
