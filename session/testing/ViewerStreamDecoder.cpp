/*
 * Sorts host packets by type and feeds a decoder that exists only after a codec configuration has
 * arrived.
 */
#include "session/testing/ViewerStreamDecoder.h"

#include "platform/codec/LibavcodecDecoderBackend.h"
#include "video/H264MediaBridge.h"

namespace orvant::testing {

ViewerStreamDecoder::ViewerStreamDecoder(H264Decoder::OutputHandler output) : output_(std::move(output)) {}

ViewerStreamDecoder::Received ViewerStreamDecoder::receive(const MediaPacket& packet) {
    if (packet.type() == MediaPacketType::codecConfiguration) {
        // A later configuration replaces the decoder. `output_` is passed without being moved
        // from, so the next decoder gets the handler too.
        decoder_ = std::make_unique<H264Decoder>(codecConfiguration(H264MediaConfiguration::decode(packet.payload())),
                                                 H264DecoderAccelerationPolicy::softwareOnly, output_,
                                                 std::make_shared<LibavcodecDecoderBackend>());
        return Received::configuration;
    }
    if (packet.type() != MediaPacketType::videoAccessUnit)
        return Received::otherPacket;
    // Reported rather than thrown, so the caller can tell an early picture from a foreign packet.
    if (!decoder_)
        return Received::accessUnitBeforeConfiguration;
    decoder_->decode(encodedAccessUnit(packet));
    return Received::accessUnit;
}

void ViewerStreamDecoder::complete() {
    if (decoder_)
        decoder_->complete();
}

} // namespace orvant::testing
