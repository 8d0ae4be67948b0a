#pragma once

#include "platform/runtime/SerialQueue.h"
#include "server-core/capture/CaptureEnvironment.h"
#include "server-core/capture/CaptureLifecycleState.h"
#include "server-core/capture/CapturePipeline.h"
#include "server-core/capture/GuardedHandler.h"
#include "server-core/capture/KeyFrameGate.h"
#include "video/H264Encoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace orvant {

class AudioCaptureOutput;
class CaptureOutput;

// Turns one provisioned display into a stream of H.264 access units, and what the desktop plays into
// audio chunks. Native and browser sessions build one for a stream and discard it afterwards: a pipeline
// is never restarted (stop it and build a new one).
//
// Capture is change-driven: frames are grabbed only when the display changes, at most at the offer's
// frame rate; an unchanged display costs no grab, no conversion and no encode, except one re-encode of the
// last frame as a key frame at the first idle report after a change. The first encoded frame is a key
// frame; later ones are key frames when asked for (requestKeyFrame), after a consumer fell behind, and by
// the encoder's interval.
//
// Each result goes to the handler set with setOnResult, on the encoder's thread (frames the encoder
// dropped to keep up are left out); audio chunks go to `onAudioChunk`, on the pipeline's audio queue;
// without a sound server there is no audio.
//
// Every member may be called from any thread.
class ServerCapturePipeline final : public CapturePipeline,
                                    public std::enable_shared_from_this<ServerCapturePipeline> {
public:
    // Builds the encoder (offer size, frame rate and bit rate) and the capture of the display's rectangle.
    // Native sessions pass `showsCursor` false. Throws VideoEncoderError when no encoder can be made and
    // ServerCaptureError::streamCreationFailed when the display cannot be captured; nothing is
    // left running then.
    static std::shared_ptr<ServerCapturePipeline>
    create(const ProvisionedDisplay& display, const SessionOffer& offer, bool showsCursor,
           CaptureEnvironment environment = CaptureEnvironment::system());
    // Builds every capture in `environment`, each keeping its display; without one, each in the process's
    // own made afresh (its queues on the pool's next contexts).
    static CapturePipelineFactory factory(std::optional<CaptureEnvironment> environment = std::nullopt);
    ~ServerCapturePipeline();
    ServerCapturePipeline(const ServerCapturePipeline&) = delete;
    ServerCapturePipeline& operator=(const ServerCapturePipeline&) = delete;

    // Starts capture and audio, then grabs and encodes an initial frame so a viewer sees the screen even
    // if nothing changes. Throws ServerCaptureError::streamStartFailed.
    runtime::asio::awaitable<void> start() override;

    H264Encoder& encoder() const { return *encoder_; }
    const SessionOffer& offer() const { return offer_; }
    std::uint32_t displayID() const { return displayID_; }

    ResultHandler onResult() const { return resultHandler_->get(); }
    void setOnResult(ResultHandler handler) override { resultHandler_->set(std::move(handler)); }
    AudioChunkHandler onAudioChunk() const { return audioHandler_->get(); }
    void setOnAudioChunk(AudioChunkHandler handler) override { audioHandler_->set(std::move(handler)); }

    // True from creation until the pipeline is stopped or its capture stops by itself.
    bool isAlive() const override { return lifecycle_->isAlive(); }
    // System uptime in seconds of the last frame the capture delivered; 0 before one.
    double lastSourceSampleUptime() const { return lifecycle_->lastSourceSampleUptime(); }
    bool showsCursor() const;

    // Asks for a key frame; returns at once. Nothing on a stopped pipeline. A forced request first wakes
    // a sleeping display or a locked screen; an unforced one within 1.5 s of the last key frame is ignored.
    // The key frame is the last frame encoded again (or an initial frame when there is none yet).
    void requestKeyFrame(bool force) override;
    // Asks the gate alone: the key frame is the next frame the capture delivers or the idle step answers.
    void keyFrameAfterLoss() override { gate_->request(false); }
    // Records the current uptime as the time of the last remote pointer activity.
    void markPointerActivity() override;
    double lastPointerActivityUptime() const;
    // Whether the pointer is drawn into the frames; applies to the running capture.
    void setShowServerCursor(bool showsCursor) override;
    void updateBitrate(std::int64_t bitrateKbps);

    // Stop capture and encoding for good: the pipeline is not alive afterwards, its encoder is released
    // and its result handler is let go. Both may be called more than once, and stopSync() also from the
    // pipeline's own queues and handlers. stopSync() returns once no frame is being handled any more
    // (except when called from the frame queue itself); stop() waits for that without blocking a thread.
    runtime::asio::awaitable<void> stop() override;
    void stopSync() override;

private:
    ServerCapturePipeline(const ProvisionedDisplay& display, const SessionOffer& offer, bool showsCursor,
                          CaptureEnvironment environment);
    void build();
    void startStream();
    void startAudio();
    void captureStreamStopped();
    // The first half of both stops; false when the pipeline was stopped already.
    bool beginStop();
    void finishStop();
    void waitForSampleQueue() const;
    double uptime() const;

    const CaptureEnvironment environment_;
    const SessionOffer offer_;
    const std::uint32_t displayID_;
    const x11::X11Rect source_;
    const runtime::SerialQueue sampleQueue_;
    const runtime::SerialQueue audioQueue_;
    // The display captured, kept as long as the pipeline when the factory built it.
    std::shared_ptr<ProvisionedDisplay> display_;
    std::shared_ptr<KeyFrameGate> gate_;
    std::shared_ptr<GuardedHandler<CaptureResult>> resultHandler_;
    std::shared_ptr<GuardedHandler<AudioChunk>> audioHandler_;
    std::shared_ptr<CaptureLifecycleState> lifecycle_;
    std::shared_ptr<H264Encoder> encoder_;
    std::shared_ptr<CaptureOutput> output_;
    std::shared_ptr<AudioCaptureOutput> audioOutput_;
    std::unique_ptr<capture::ScreenCaptureStream> stream_;
    std::atomic<bool> stopping_ = false;

    mutable std::mutex pipelineLock_; // guards the fields below
    bool showsCursor_;
    std::unique_ptr<audio::AudioCaptureStream> audioStream_;
};

} // namespace orvant
