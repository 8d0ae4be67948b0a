/*
 * Declares the listener for media connections, which create hands out under shared ownership.
 */
#pragma once

#include "transport/ChannelListener.h"
#include "transport/MediaConnection.h"

namespace orvant {

// Accepts media connections; advertises nothing.
class MediaListener final : public ChannelListener<MediaChannel> {
public:
    // The default context is asked for anew on each call that omits it.
    static std::shared_ptr<MediaListener> create(std::uint16_t port, NetworkParameters parameters,
                                                 boost::asio::io_context& io = runtime::nextContext());

private:
    using ChannelListener::ChannelListener;
};

} // namespace orvant
