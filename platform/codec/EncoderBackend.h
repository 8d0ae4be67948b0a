#pragma once

#include "platform/codec/CodecError.h"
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
#include <vector>

namespace orvant {

enum class H264Profile { high, main, baseline };

// A cap on the coded stream: `bytes` over every window of `seconds`.
struct DataRateLimit {
    std::int64_t bytes = 0;
    std::int64_t seconds = 0;

    bool operator==(const DataRateLimit&) const = default;
};

// The rate a session codes at: an average in bits per second, optionally capped. Throws
// std::invalid_argument for an average or a limit that is not positive.
class EncoderRate {
public:
    explicit EncoderRate(std::int64_t averageBitRate, std::optional<DataRateLimit> limit = std::nullopt);

    std::int64_t averageBitRate() const { return averageBitRate_; }
    const std::optional<DataRateLimit>& limit() const { return limit_; }

    bool operator==(const EncoderRate&) const = default;

private:
    std::int64_t averageBitRate_;
    std::optional<DataRateLimit> limit_;
};

// Everything a compression session is made with; a session codes in real time without reordering, BT.709,
// whatever the settings. Throws std::invalid_argument for a size that is not positive and even, a frame
// rate or key-frame interval outside 1...2^31-1, or a key-frame duration that is negative or not finite.
class EncoderSettings {
public:
    EncoderSettings(std::int32_t width, std::int32_t height, std::int64_t frameRate,
                    std::optional<EncoderRate> rate, std::optional<std::int64_t> keyFrameInterval,
                    std::optional<double> keyFrameIntervalDuration, std::vector<H264Profile> profiles);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int64_t frameRate() const { return frameRate_; }
    // None: the encoder's own rate control, uncapped.
    const std::optional<EncoderRate>& rate() const { return rate_; }
    // A key frame at least every this many frames; none: the encoder's own spacing.
    const std::optional<std::int64_t>& keyFrameInterval() const { return keyFrameInterval_; }
    // And at least every this many seconds of presentation time; none: by count only.
    const std::optional<double>& keyFrameIntervalDuration() const { return keyFrameIntervalDuration_; }
    // In order of preference: the session codes the first it can; none it can: its own default.
    const std::vector<H264Profile>& profiles() const { return profiles_; }

    bool operator==(const EncoderSettings&) const = default;

private:
    std::int32_t width_;
    std::int32_t height_;
    std::int64_t frameRate_;
    std::optional<EncoderRate> rate_;
    std::optional<std::int64_t> keyFrameInterval_;
    std::optional<double> keyFrameIntervalDuration_;
    std::vector<H264Profile> profiles_;
};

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

struct EncodeFrameOptions {
    bool forceKeyFrame = false;
    // Where this frame differs from the one submitted before it, in its own pixels; nothing means
    // anywhere. A backend may then prepare only those parts of the picture it keeps.
    std::optional<std::vector<PixelRect>> changedRegion;
};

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
    // Where this picture's decoded pixels may differ from those of the picture decoded just before it, in
    // pixels of the coded picture (whole macroblocks, so they may reach past the visible size at the right
    // and bottom); none when that is not known, as for key frames.
    std::optional<std::vector<PixelRect>> changedRects;
};

// Called once per accepted frame on the backend's own thread: with the sample, or with why there is none;
// a frame the session dropped to keep latency bounded has neither.
using EncodeOutputHandler = std::function<void(std::optional<CodecError> error, const EncodedSample* sample)>;

// A prepared compression session. Every call is safe from any thread, also racing with invalidate(), after
// which calls answer CodecError::invalidSession.
class CompressionSession {
public:
    virtual ~CompressionSession() = default;

    struct Report {
        bool usingHardwareAcceleratedVideoEncoder = false;
        std::string encoderID;
        // Frames a session may hold before their output; none of this host's holds any.
        std::int64_t maxFrameDelayCount = 0;
    };

    // Nothing: accepted, and exactly one later call of `handler` follows.
    virtual std::optional<CodecError> encodeFrame(const PixelBuffer& image, MediaTime presentationTimeStamp,
                                                  MediaTime duration, const std::optional<EncodeFrameOptions>& options,
                                                  EncodeOutputHandler handler) = 0;
    // From the next frame coded on.
    virtual std::optional<CodecError> setRate(const EncoderRate& rate) = 0;
    virtual std::optional<Report> report() = 0;
    // Blocks until every frame submitted so far has come out.
    virtual void completeFrames() = 0;
    virtual void invalidate() = 0;
};

class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;

    // A prepared session, or why there is none.
    struct SessionCreation {
        std::shared_ptr<CompressionSession> session;
        std::optional<CodecError> error;
    };

    // Nothing when the list cannot be read.
    virtual std::optional<std::vector<EncoderListEntry>> encoderList() = 0;
    // Sessions take BGRA frames of the settings' size.
    virtual SessionCreation createSession(const EncoderSettings& settings, std::string_view codecType,
                                          const std::optional<EncoderSpecification>& specification) = 0;
};

} // namespace orvant
