#pragma once

#include "platform/discovery/AvahiClientThread.h"
#include "platform/network/ServiceAdvertiser.h"

#include <memory>
#include <mutex>

namespace orvant {

// Advertises through avahi-daemon, on a threaded poll of its own. Without a reachable daemon it logs
// that once and its registrations advertise nothing.
class AvahiServiceAdvertiser final : public ServiceAdvertiser,
                                     public std::enable_shared_from_this<AvahiServiceAdvertiser> {
public:
    AvahiServiceAdvertiser();

    // The process's advertiser.
    static std::shared_ptr<ServiceAdvertiser> system();

    std::unique_ptr<ServiceRegistration> advertise(const std::string& type, const std::string& name,
                                                   std::uint16_t port) override;

private:
    class Registration;

    // Connects on first use; false when the daemon cannot be reached.
    bool connect();

    std::mutex mutex_; // guards the lazy connection below, never held across an Avahi callback
    bool attempted_ = false;
    std::unique_ptr<AvahiClientThread> connection_;
};

} // namespace orvant
