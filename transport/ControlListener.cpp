/*
 * Creates control listeners that carry a service registration, and instantiates the listener
 * template for the control channel. The service type, name and advertiser are attached after
 * construction but before the caller gets the listener, so no caller holds one without them.
 */
#include "transport/ControlListener.h"

#include "transport/ChannelListenerImpl.h"

namespace orvant {

template class ChannelListener<ControlChannel>;

std::shared_ptr<ControlListener> ControlListener::create(std::string serviceName, std::uint16_t port,
                                                         NetworkParameters parameters,
                                                         std::shared_ptr<ServiceAdvertiser> advertiser,
                                                         boost::asio::io_context& io) {
    auto listener = std::shared_ptr<ControlListener>(new ControlListener(port, std::move(parameters), io));
    listener->listener().setService(bonjourType, std::move(serviceName), std::move(advertiser));
    return listener;
}

} // namespace orvant
