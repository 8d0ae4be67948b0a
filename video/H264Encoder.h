#pragma once

#include "platform/codec/CodecSessionSlot.h"
#include "platform/codec/EncoderBackend.h"
#include "video/EncodedAccessUnit.h"
#include "video/VideoEncoderError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvant {

using EncoderOutput = std::variant<EncodedAccessUnit, VideoEncoderError>;

// Turns captured frames into a real-time, low-latency H.264 stream over one compression session:
// hardware encoders first, then plain software, never frame reordering. Every frame the backend
// accepts comes out exactly once through the output handler, on the backend's own thread.
class H264Encoder {
public:
    // Called from the backend's thread; must not throw.
    using OutputHandler = std::function<void(EncoderOutput)>;

    struct Size {
        std::int32_t width;
        std::int32_t height;
        bool operator==(const Size&) const = default;
    };

    // `width` and `height` are the size of the frames that will be submitted; the session codes
    // the rounded size. Throws VideoEncoderError::creationFailed when no encoder specification
    // leads to a session, and std::invalid_argument for a rounded size beyond 32 bits.
    H264Encoder(std::int64_t width, std::int64_t height, std::int32_t framesPerSecond,
                std::int64_t averageBitrate, std::optional<std::int64_t> maxKeyFrameInterval,
                OutputHandler outputHandler, std::shared_ptr<EncoderBackend> backend);
    ~H264Encoder();

    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // Throws VideoEncoderError::encodeFailed when the session refuses the frame or is gone;
    // `synchronous` waits until this frame and all earlier ones have come out. `changedRegion`, in
    // the image's pixels, tells the session where the image differs from the one submitted before it
    // (nothing: anywhere), so it can prepare only those parts; unlike the dirty rectangles it is no
    // metadata, and a wrong one gives a wrong picture.
    void encode(const PixelBuffer& image, MediaTime presentationTimeStamp, bool forceKeyFrame,
                bool synchronous, std::optional<std::vector<Rect>> dirtyRects,
                std::optional<std::vector<PixelRect>> changedRegion = std::nullopt);
    void updateBitrate(std::int64_t bitrateKbps);
    // Waits until every submitted frame has come out.
    void complete();
    // Flushes and ends the session; idempotent and safe while encode runs on another thread.
    void invalidate();

    bool isUsingHardwareEncoder() const;
    std::optional<std::string> encoderIdentifier() const;
    std::optional<std::int64_t> maxFrameDelayCount() const;

    // Nearest multiple of 16 (a remainder of 8 rounds up), at least 320 x 200.
    static Size sessionSize(std::int64_t width, std::int64_t height);
    // The picture the session codes: in a dimension the rounding took up by less than a macroblock, the
    // caller's own size (made even), which the encoder pads to whole macroblocks and the stream crops
    // again; otherwise the session's. Scaling 1080 rows to 1088 blurred every row and turned a scroll by
    // whole pixels into one no motion search matches (scrolling text cost nine times the bits).
    static Size pictureSize(std::int64_t width, std::int64_t height);
    // The caller's interval, else 2 x framesPerSecond but at least 30.
    static std::int64_t keyFrameInterval(std::int32_t framesPerSecond,
                                         std::optional<std::int64_t> maxKeyFrameInterval);
    // The session's settings: the frame rate (30 for none), the average rate capped at 25/80 of it in bytes
    // per second (none for a rate that is not positive), the key-frame interval and, up to 3599 frames, its
    // duration at the frame rate; profiles High, then Main, then Baseline.
    static EncoderSettings sessionSettings(Size size, std::int32_t framesPerSecond, std::int64_t averageBitrate,
                                           std::optional<std::int64_t> maxKeyFrameInterval);
    // The first hardware H.264 encoder of the backend's list, or nothing.
    static std::optional<std::string> hardwareH264EncoderIdentifier(EncoderBackend& backend);
    // The specifications tried in order; the first two only with a hardware encoder. Nothing in
    // the list means no specification at all.
    static std::vector<std::optional<EncoderSpecification>>
    encoderSpecifications(const std::optional<std::string>& hardwareEncoderID);

    // Parameter sets, NAL length size and "avcC" record from a key frame's format description
    // (the record is built when the description has none); nothing when they cannot be read.
    static std::optional<H264CodecConfiguration> codecConfiguration(const FormatDescription* description);
    // NAL payload to RBSP: every 00 00 03 becomes 00 00.
    static Bytes removeEmulationPreventionBytes(const Bytes& payload);
    // Gives an SPS without VUI a VUI whose bitstream restriction announces no reordering and one
    // buffered frame; any other input comes back unchanged.
    static Bytes patchSPSWithZeroLatencyVUI(const Bytes& sps);

private:
    struct Sink;

    std::shared_ptr<CompressionSession> currentSession() const { return session_.current(); }

    std::shared_ptr<Sink> sink_; // frames hold it weakly, so output after release is dropped
    MediaTime frameDuration_;
    CodecSessionSlot<CompressionSession> session_;
};

} // namespace orvant
