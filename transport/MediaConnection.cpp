#include "transport/MediaConnection.h"

#include "transport/ChannelConnectionImpl.h"

namespace orvant {

template class ChannelConnection<MediaChannel>;

const Logger& MediaChannel::logger() {
    static const Logger log("local.orvant.transport", "MediaConnection");
    return log;
}

} // namespace orvant
