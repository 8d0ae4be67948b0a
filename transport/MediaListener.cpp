/*
 * Creates media listeners from a port, network parameters and an io_context, and instantiates the
 * listener template for the media channel.
 */
#include "transport/MediaListener.h"

#include "transport/ChannelListenerImpl.h"

namespace orvant {

template class ChannelListener<MediaChannel>;

std::shared_ptr<MediaListener> MediaListener::create(std::uint16_t port, NetworkParameters parameters,
                                                     boost::asio::io_context& io) {
    return std::shared_ptr<MediaListener>(new MediaListener(port, std::move(parameters), io));
}

} // namespace orvant
