#pragma once

#include "platform/network/ServiceAdvertiser.h"

#include <memory>
#include <mutex>

struct AvahiThreadedPoll;
struct AvahiClient;

namespace orvant {

// Advertises through avahi-daemon, on a threaded poll of its own. Without a reachable daemon it logs
// that once and its registrations advertise nothing.
class AvahiServiceAdvertiser final : public ServiceAdvertiser,
                                     public std::enable_shared_from_this<AvahiServiceAdvertiser> {
public:
    AvahiServiceAdvertiser();
    ~AvahiServiceAdvertiser() override;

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
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
};

} // namespace orvant
