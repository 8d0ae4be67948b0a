#pragma once

#include "platform/discovery/AvahiServiceAdvertiser.h"
#include "transport/ChannelListener.h"
#include "transport/ControlConnection.h"

namespace orvant {

// Accepts control connections and advertises the service by DNS-SD while it runs.
class ControlListener final : public ChannelListener<ControlChannel> {
public:
    static constexpr const char* bonjourType = "_orvant._tcp";

    static std::shared_ptr<ControlListener>
    create(std::string serviceName, std::uint16_t port, NetworkParameters parameters,
           std::shared_ptr<ServiceAdvertiser> advertiser = AvahiServiceAdvertiser::system(),
           boost::asio::io_context& io = runtime::nextContext());

private:
    using ChannelListener::ChannelListener;
};

} // namespace orvant
