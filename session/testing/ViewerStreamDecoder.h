#pragma once

#include "protocol/MediaPacket.h"
#include "video/H264Decoder.h"

#include <memory>

namespace orvant::testing {

// The viewer's decoder over the host's media packets: a codec configuration makes a decoder (software,
// libavcodec), an access unit after one is decoded. Pictures reach the handler on the decoder's thread.
class ViewerStreamDecoder {
public:
    enum class Received { configuration, accessUnit, accessUnitBeforeConfiguration, otherPacket };

    explicit ViewerStreamDecoder(H264Decoder::OutputHandler output);

    Received receive(const MediaPacket& packet);
    // Waits until the picture of every access unit decoded so far has come out.
    void complete();

private:
    H264Decoder::OutputHandler output_;
    std::unique_ptr<H264Decoder> decoder_;
};

} // namespace orvant::testing
