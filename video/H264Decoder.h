#pragma once

#include "platform/codec/CodecSessionSlot.h"
#include "platform/codec/DecoderBackend.h"
#include "video/DecodedVideoFrame.h"
#include "video/EncodedAccessUnit.h"
#include "video/H264DecoderAccelerationPolicy.h"
#include "video/VideoDecoderError.h"

#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace orvant {

using DecoderOutput = std::variant<DecodedVideoFrame, VideoDecoderError>;

// The viewer side of the H.264 stream: decodes access units with the codec configuration the
// stream sent first. Frames come out asynchronously, in submission order, on the backend's thread.
class H264Decoder {
public:
    // May be called from any thread.
    using OutputHandler = std::function<void(DecoderOutput)>;

    // Throws VideoDecoderError::invalidConfiguration for parameter sets that are not H.264 SPS and
    // PPS or an unusable NAL length size, creationFailed when the backend has no decoder for the
    // policy.
    H264Decoder(const H264CodecConfiguration& configuration, H264DecoderAccelerationPolicy accelerationPolicy,
                OutputHandler outputHandler, std::shared_ptr<DecoderBackend> backend);
    ~H264Decoder();

    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Uses the unit's bytes and times only. Throws before submission; a frame that fails later
    // reaches the output handler as decodeFailed. After invalidate() throws decodeFailed with
    // CodecError::invalidSession.
    void decode(const EncodedAccessUnit& unit);
    // Waits until every submitted frame has come out.
    void complete();
    // Ends the session without waiting for frames in flight; idempotent.
    void invalidate();

    bool isUsingHardwareDecoder() const;

    static DecoderSpecification decoderSpecification(H264DecoderAccelerationPolicy policy);

private:
    struct Sink;

    std::shared_ptr<DecompressionSession> currentSession() const { return session_.current(); }

    std::shared_ptr<const FormatDescription> formatDescription_;
    std::shared_ptr<Sink> sink_; // frames hold it weakly, so output after release is dropped
    CodecSessionSlot<DecompressionSession> session_;
};

} // namespace orvant
