#pragma once

#include "platform/codec/CodecError.h"
#include "platform/codec/FormatDescription.h"
#include "platform/codec/MediaTime.h"
#include "platform/codec/PixelBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace orvant {

// Session property keys.
enum class DecompressionProperty {
    usingHardwareAcceleratedVideoDecoder,
};

// Which decoder a session may use; an absent member states nothing.
struct DecoderSpecification {
    std::optional<bool> requireHardwareAcceleratedVideoDecoder;
    std::optional<bool> enableHardwareAcceleratedVideoDecoder;

    bool operator==(const DecoderSpecification&) const = default;
};

struct DestinationImageAttributes {
    PixelFormat pixelFormat = PixelFormat::nv12;

    bool operator==(const DestinationImageAttributes&) const = default;
};

struct SampleCreation;

// One compressed frame ready for a decoder: its bytes (length-prefixed NAL units as the format
// description states them), the description and one timing entry.
struct CompressedSample {
    std::shared_ptr<const Bytes> data;
    std::shared_ptr<const FormatDescription> formatDescription;
    MediaTime presentationTimeStamp;
    MediaTime duration;
    MediaTime decodeTimeStamp;

    // Refuses a sample without bytes or description, or whose stated size is not the data's.
    static SampleCreation createReady(std::shared_ptr<const Bytes> data,
                                      std::shared_ptr<const FormatDescription> formatDescription,
                                      MediaTime presentationTimeStamp, MediaTime duration,
                                      MediaTime decodeTimeStamp, std::size_t sampleSize);
};

struct SampleCreation {
    std::optional<CodecError> error;
    std::optional<CompressedSample> sample;
};

// Called once per accepted frame, on the session's own thread; `image` is null, and `error` says why,
// when the frame could not be decoded. The times are the sample's.
using DecodeOutputHandler = std::function<void(std::optional<CodecError> error, const PixelBuffer* image,
                                               MediaTime presentationTimeStamp, MediaTime duration)>;

// A decompression session. Every call is safe from any thread, also racing with invalidate(),
// after which calls answer CodecError::invalidSession.
class DecompressionSession {
public:
    virtual ~DecompressionSession() = default;

    struct PropertyRead {
        std::optional<CodecError> error;
        std::optional<bool> value;
    };

    // Always asynchronous: no error promises exactly one later call of `handler`.
    virtual std::optional<CodecError> decodeFrame(const CompressedSample& sample, DecodeOutputHandler handler) = 0;
    // Blocks until every accepted frame has come out.
    virtual void waitForAsynchronousFrames() = 0;
    // Does not wait for frames in flight; frames not yet decoded come out with invalidSession.
    virtual void invalidate() = 0;
    virtual PropertyRead copyProperty(DecompressionProperty key) = 0;
};

class DecoderBackend {
public:
    virtual ~DecoderBackend() = default;

    struct SessionCreation {
        std::optional<CodecError> error;
        std::shared_ptr<DecompressionSession> session;
    };

    virtual SessionCreation createSession(std::shared_ptr<const FormatDescription> formatDescription,
                                          const std::optional<DecoderSpecification>& specification,
                                          const DestinationImageAttributes& attributes) = 0;
};

// An H.264 format description from an SPS and a PPS (NAL units, header byte first) and the size
// of the NAL lengths in samples (1, 2 or 4). Refuses, with formatDescriptionInvalidParameter, sets
// that are not well-formed H.264 parameter sets.
struct FormatDescriptionCreation {
    std::optional<CodecError> error;
    std::shared_ptr<const FormatDescription> description;
};
FormatDescriptionCreation createH264FormatDescription(const Bytes& sequenceParameterSet,
                                                      const Bytes& pictureParameterSet,
                                                      std::int32_t nalUnitHeaderLength);

} // namespace orvant
