#pragma once

#include "platform/codec/FormatDescription.h"
#include "platform/codec/MediaTime.h"
#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PixelRect.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvant {

// A session property value: Booleans, integers, doubles, texts (such as profile and colour names)
// and integer lists (data-rate limits as bytes, seconds).
using PropertyValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::int64_t>>;

// Session property keys. Their names are the encoder's own and appear in its error texts.
enum class CompressionProperty {
    realTime,
    allowFrameReordering,
    maxFrameDelayCount,
    prioritizeEncodingSpeedOverQuality,
    quality,
    colorPrimaries,
    transferFunction,
    yCbCrMatrix,
    expectedFrameRate,
    averageBitRate,
    dataRateLimits,
    maxKeyFrameInterval,
    maxKeyFrameIntervalDuration,
    profileLevel,
    enableVUIBitstreamRestriction,
    // Read-only reports.
    usingHardwareAcceleratedVideoEncoder,
    encoderID,
};

inline constexpr std::string_view nameOf(CompressionProperty key) {
    constexpr std::string_view names[] = {
        "RealTime",
        "AllowFrameReordering",
        "MaxFrameDelayCount",
        "PrioritizeEncodingSpeedOverQuality",
        "Quality",
        "ColorPrimaries",
        "TransferFunction",
        "YCbCrMatrix",
        "ExpectedFrameRate",
        "AverageBitRate",
        "DataRateLimits",
        "MaxKeyFrameInterval",
        "MaxKeyFrameIntervalDuration",
        "ProfileLevel",
        "EnableVUIBitstreamRestriction",
        "UsingHardwareAcceleratedVideoEncoder",
        "EncoderID",
    };
    return names[static_cast<std::size_t>(key)];
}

namespace ProfileLevelValue {
inline constexpr std::string_view highAutoLevel = "H264_High_AutoLevel";
inline constexpr std::string_view mainAutoLevel = "H264_Main_AutoLevel";
inline constexpr std::string_view baselineAutoLevel = "H264_Baseline_AutoLevel";
} // namespace ProfileLevelValue

// Colour primaries, transfer function and matrix share this name.
inline constexpr std::string_view colorITU709 = "ITU_R_709_2";

inline constexpr std::string_view codecTypeH264 = "avc1";
// The identifier of this platform's software H.264 encoder.
inline constexpr std::string_view softwareH264EncoderID = "org.orvant.videoencoder.x264";

struct EncoderListEntry {
    std::optional<std::string> codecType; // four-character code
    std::optional<bool> isHardwareAccelerated;
    std::optional<std::string> encoderID;
};

// Which encoder a session may use; an absent member states nothing.
struct EncoderSpecification {
    std::optional<bool> requireHardwareAcceleratedVideoEncoder;
    std::optional<bool> enableHardwareAcceleratedVideoEncoder;
    std::optional<bool> enableLowLatencyRateControl;
    std::optional<std::string> encoderID;

    bool operator==(const EncoderSpecification&) const = default;
};

struct SourceImageAttributes {
    PixelFormat pixelFormat = PixelFormat::bgra;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool gpuCompatible = false;

    bool operator==(const SourceImageAttributes&) const = default;
};

struct EncodeFrameOptions {
    bool forceKeyFrame = false;
    // Where this frame differs from the one submitted before it, in its own pixels; nothing means
    // anywhere. A backend may then prepare only those parts of the picture it keeps.
    std::optional<std::vector<PixelRect>> changedRegion;
};

namespace EncodeInfoFlags {
inline constexpr std::uint32_t asynchronous = 1;
inline constexpr std::uint32_t frameDropped = 2;
} // namespace EncodeInfoFlags

struct SampleAttachments {
    std::optional<bool> dependsOnOthers;
    std::optional<bool> notSync;
};

// One encoded frame as the backend hands it out.
struct EncodedSample {
    std::optional<Bytes> dataBuffer; // length-prefixed NAL units
    std::optional<std::vector<SampleAttachments>> attachments;
    std::shared_ptr<const FormatDescription> formatDescription;
    MediaTime presentationTimeStamp;
    MediaTime duration;
};

// Called once per accepted frame on the backend's own thread; `sample` is null when there is none.
using EncodeOutputHandler =
    std::function<void(std::int32_t status, std::uint32_t infoFlags, const EncodedSample* sample)>;

// A compression session. Every call is safe from any thread, also racing with invalidate(), after
// which calls answer CodecStatus::invalidSession.
class CompressionSession {
public:
    virtual ~CompressionSession() = default;

    struct PropertyRead {
        std::int32_t status = 0;
        std::optional<PropertyValue> value;
    };

    virtual std::int32_t setProperty(CompressionProperty key, const PropertyValue& value) = 0;
    virtual PropertyRead copyProperty(CompressionProperty key) = 0;
    virtual std::int32_t prepareToEncodeFrames() = 0;
    // A zero status promises exactly one later call of `handler`.
    virtual std::int32_t encodeFrame(const PixelBuffer& image, MediaTime presentationTimeStamp,
                                     MediaTime duration, const std::optional<EncodeFrameOptions>& options,
                                     EncodeOutputHandler handler) = 0;
    // Blocks until every frame up to `untilTime` has come out; an invalid time means all of them.
    virtual std::int32_t completeFrames(MediaTime untilTime) = 0;
    virtual void invalidate() = 0;
};

class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;

    struct SessionCreation {
        std::int32_t status = 0;
        std::shared_ptr<CompressionSession> session;
    };

    // Nothing when the list cannot be read.
    virtual std::optional<std::vector<EncoderListEntry>> encoderList() = 0;
    virtual SessionCreation createSession(std::int32_t width, std::int32_t height, std::string_view codecType,
                                          const std::optional<EncoderSpecification>& specification,
                                          const SourceImageAttributes& sourceImageAttributes) = 0;
};

} // namespace orvant
