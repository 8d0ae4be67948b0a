#pragma once

#include "platform/capture/ScreenCaptureSource.h"
#include "platform/runtime/Clock.h"
#include "server-core/capture/KeyFrameGate.h"
#include "video/H264Encoder.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// The per-frame half of a capture pipeline, on its sample queue: keeps the newest frame, turns what
// changed into the access unit's dirty rectangles, submits frames with key frames decided by the gate,
// re-encodes the last frame as a key frame at the first idle report after a change (static refinement),
// and grabs the initial frame. Frames reach the encoder as the capture made them (no copy); the encoder is
// told what changed, so it converts only that.
class CaptureOutput final : public capture::ScreenCaptureDelegate {
public:
    struct Callbacks {
        std::function<bool()> isAlive; // absent: alive
        std::function<void()> onSampleReceived;
        std::function<void(const std::string&)> onStreamStopped;
    };

    // `sourceWidth` x `sourceHeight` is the display's size, `displayWidth` x `displayHeight` the offer's
    // (the encoder scales one to the other).
    CaptureOutput(std::shared_ptr<H264Encoder> encoder, std::shared_ptr<KeyFrameGate> gate,
                  runtime::Clock& clock, int sourceWidth, int sourceHeight, int displayWidth,
                  int displayHeight);

    // Set once, before the stream starts.
    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    void setStream(capture::ScreenCaptureStream* stream) { stream_ = stream; }

    void captureDidOutputFrame(capture::CaptureFrame frame) override;
    void captureDidIdle() override;
    void captureDidStop(const std::string& reason) override;

    // The idle step: the first one after a new frame re-encodes it as a forced key frame; later ones
    // answer a pending key-frame request.
    void checkStaticRefinement();
    // Re-encodes the last frame: a key frame with `force`, otherwise as the gate decides.
    void encodeLastBufferAsKeyFrame(bool force);
    // One whole grab of the display, stored and submitted; logged when it fails.
    void captureInitialFrame();

    bool hasLastFrame() const;
    void markPointerActivity(double uptime);
    double lastPointerActivityUptime() const;
    // Drops the last frame and the refinement flag (the pipeline stopped or its capture did).
    void clearLastBuffer();

    // True when all of nine sampled pixels (corners, centre, quarter points) are 0, or the frame is
    // empty; a frame that is not BGRA is not blank.
    static bool isPixelBufferZeroMemory(const PixelBuffer& buffer);

private:
    bool isAlive() const { return !callbacks_.isAlive || callbacks_.isAlive(); }
    void store(const PixelBuffer& buffer);
    // `force` absent: the gate decides. `changed` absent: the whole picture differs from the last submitted.
    void submit(const PixelBuffer& buffer, MediaTime presentationTime,
                std::optional<std::vector<Rect>> dirtyRects, std::optional<std::vector<PixelRect>> changed,
                std::optional<bool> force);
    std::vector<Rect> dirtyRectsOf(const std::vector<PixelRect>& changed) const;
    MediaTime hostTime(runtime::Clock::TimePoint time) const;

    const std::shared_ptr<H264Encoder> encoder_;
    const std::shared_ptr<KeyFrameGate> gate_;
    runtime::Clock* const clock_;
    const int sourceWidth_;
    const int sourceHeight_;
    const int displayWidth_;
    const int displayHeight_;
    Callbacks callbacks_;
    capture::ScreenCaptureStream* stream_ = nullptr;
    // The sample queue's own: false once a submission failed, so the encoder's kept picture may lag and
    // the next frame must be taken whole.
    bool encoderInStep_ = true;

    mutable std::mutex bufferLock_; // guards the fields below; never held with the gate's lock
    std::optional<PixelBuffer> lastPixelBuffer_;
    double lastPointerActivityUptime_ = 0;
    bool needsStaticRefinement_ = false;
};

} // namespace orvant
