/*
 * Feeds screen pictures to the H.264 encoder and keeps the newest one for encoding again. New
 * frames, the initial grab and the first grab made on an idle report are stored and then
 * submitted; later idle reports resubmit the stored picture when it awaits refinement or a key
 * frame is requested. These paths meet in submit, which settles the key-frame choice and recovers
 * from encoder errors. The stored picture and its refinement flag share one lock, which is
 * released before encoding.
 */
#include "server-core/capture/CaptureOutput.h"

#include "platform/log/Logger.h"
#include "video/DirtyRectNormalizer.h"

#include <chrono>
#include <cstring>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "Capture");

constexpr double coalescingOverhead = 0.15;
constexpr int macroblockSize = 16;

} // namespace

// The clock is kept as a pointer and must outlive this object. The source sizes must be positive,
// because dirtyRectsOf divides by them.
CaptureOutput::CaptureOutput(std::shared_ptr<H264Encoder> encoder, std::shared_ptr<KeyFrameGate> gate,
                             runtime::Clock& clock, int sourceWidth, int sourceHeight, int displayWidth,
                             int displayHeight)
    : encoder_(std::move(encoder))
    , gate_(std::move(gate))
    , clock_(&clock)
    , sourceWidth_(sourceWidth)
    , sourceHeight_(sourceHeight)
    , displayWidth_(displayWidth)
    , displayHeight_(displayHeight) {}

void CaptureOutput::captureDidOutputFrame(capture::CaptureFrame frame) {
    if (!isAlive() || frame.image.width() < 1 || frame.image.height() < 1) {
        return;
    }
    if (callbacks_.onSampleReceived) {
        callbacks_.onSampleReceived();
    }
    // Computed in its own statement because the call below moves frame.changed away, and the order
    // in which arguments are evaluated is not fixed.
    auto dirtyRects = dirtyRectsOf(frame.changed);
    store(frame.image);
    submit(frame.image, hostTime(frame.captureTime), std::move(dirtyRects), std::move(frame.changed),
           std::nullopt);
}

void CaptureOutput::captureDidIdle() {
    if (!isAlive()) {
        return;
    }
    if (hasLastFrame()) {
        checkStaticRefinement();
        return;
    }
    // Nothing encoded yet (the initial grab failed): the display as it is now becomes the first frame,
    // unless it is blank.
    auto image = stream_ != nullptr ? stream_->grabFrame() : std::nullopt;
    // Nothing is stored on this path, so the next idle report tries the grab again.
    if (!image || isPixelBufferZeroMemory(*image)) {
        return;
    }
    store(*image);
    if (callbacks_.onSampleReceived) {
        callbacks_.onSampleReceived();
    }
    submit(*image, hostTime(clock_->now()), std::nullopt, std::nullopt, std::nullopt);
}

// Passed on even when the pipeline is no longer alive, unlike frame and idle reports.
void CaptureOutput::captureDidStop(const std::string& reason) {
    logger.error("the capture stream stopped: {}", reason);
    if (callbacks_.onStreamStopped) {
        callbacks_.onStreamStopped(reason);
    }
}

void CaptureOutput::checkStaticRefinement() {
    if (!isAlive()) {
        return;
    }
    bool refine = false;
    {
        std::lock_guard guard(bufferLock_);
        if (!lastPixelBuffer_) {
            needsStaticRefinement_ = false;
            return;
        }
        // Reading and clearing the flag under one lock gives each stored frame at most one
        // refinement. The lock must be released before the encode below, which takes the same
        // non-recursive mutex again.
        refine = std::exchange(needsStaticRefinement_, false);
    }
    // A refinement is forced past the gate; otherwise the pending request is left for submit to
    // consume.
    if (refine || gate_->isRequested()) {
        encodeLastBufferAsKeyFrame(refine);
    }
}

void CaptureOutput::encodeLastBufferAsKeyFrame(bool force) {
    if (!isAlive()) {
        return;
    }
    std::optional<PixelBuffer> last;
    {
        std::lock_guard guard(bufferLock_);
        last = lastPixelBuffer_;
    }
    if (!last) {
        return;
    }
    // The encoder already holds this picture: nothing changed since it was submitted.
    submit(*last, hostTime(clock_->now()), std::nullopt, std::vector<PixelRect>{},
           force ? std::optional<bool>(true) : std::nullopt);
}

void CaptureOutput::captureInitialFrame() {
    if (!isAlive() || stream_ == nullptr) {
        return;
    }
    auto image = stream_->grabFrame();
    // No picture is stored here, so while none is held captureDidIdle repeats the attempt.
    if (!image) {
        logger.error("captureInitialFrame: the display could not be grabbed");
        return;
    }
    store(*image);
    submit(*image, hostTime(clock_->now()), std::nullopt, std::nullopt, std::nullopt);
    logger.info("captureInitialFrame: Initial display frame captured and encoded successfully ({}x{})",
                image->width(), image->height());
}

bool CaptureOutput::hasLastFrame() const {
    std::lock_guard guard(bufferLock_);
    return lastPixelBuffer_.has_value();
}

void CaptureOutput::markPointerActivity(double uptime) {
    std::lock_guard guard(bufferLock_);
    lastPointerActivityUptime_ = uptime;
}

double CaptureOutput::lastPointerActivityUptime() const {
    std::lock_guard guard(bufferLock_);
    return lastPointerActivityUptime_;
}

// With no picture held, checkStaticRefinement and encodeLastBufferAsKeyFrame do nothing. The
// pointer activity time is kept.
void CaptureOutput::clearLastBuffer() {
    std::lock_guard guard(bufferLock_);
    lastPixelBuffer_.reset();
    needsStaticRefinement_ = false;
}

bool CaptureOutput::isPixelBufferZeroMemory(const PixelBuffer& buffer) {
    if (buffer.format() != PixelFormat::bgra) {
        return false;
    }
    const int w = buffer.width();
    const int h = buffer.height();
    if (w < 1 || h < 1 || buffer.data(0) == nullptr) {
        return true;
    }
    // Pairs are row, then column: at 1920 x 1080 the first quarter point is row 270, column 480.
    // On tiny frames the points coincide but stay inside the picture.
    const std::pair<int, int> samples[] = {{0, 0},
                                           {h / 2, w / 2},
                                           {0, w - 1},
                                           {h - 1, 0},
                                           {h - 1, w - 1},
                                           {h / 4, w / 4},
                                           {h / 4, 3 * w / 4},
                                           {3 * h / 4, w / 4},
                                           {3 * h / 4, 3 * w / 4}};
    for (const auto& [row, column] : samples) {
        std::uint32_t pixel = 0;
        // Rows are found by stride, which may exceed width * 4, and the copy needs no alignment.
        // All four bytes count, so opaque black with a nonzero alpha is not blank.
        std::memcpy(&pixel, buffer.data(0) + static_cast<std::size_t>(row) * buffer.stride(0) + column * 4,
                    4);
        if (pixel != 0) {
            return false;
        }
    }
    return true;
}

void CaptureOutput::store(const PixelBuffer& buffer) {
    std::lock_guard guard(bufferLock_);
    lastPixelBuffer_ = buffer;
    // Set for each new picture, so the next idle step encodes it again as a key frame.
    needsStaticRefinement_ = true;
}

void CaptureOutput::submit(const PixelBuffer& buffer, MediaTime presentationTime,
                           std::optional<std::vector<Rect>> dirtyRects,
                           std::optional<std::vector<PixelRect>> changed, std::optional<bool> force) {
    if (!isAlive()) {
        return;
    }
    // An explicit value bypasses the gate; only an absent one takes the pending request.
    const bool keyFrame = force ? *force : gate_->takeRequest();
    // After a failed submission the change list no longer describes the difference from the
    // encoder's picture. Dropping it makes the encoder take the whole frame, and one successful
    // encode allows partial updates again.
    if (!encoderInStep_) {
        changed.reset();
    }
    try {
        encoder_->encode(buffer, presentationTime, keyFrame, false, std::move(dirtyRects),
                         std::move(changed));
        encoderInStep_ = true;
    } catch (const VideoEncoderError&) {
        // The frame is lost; a key frame follows by the 1.5-second rule.
        encoderInStep_ = false;
        gate_->request(false);
    }
}

std::vector<Rect> CaptureOutput::dirtyRectsOf(const std::vector<PixelRect>& changed) const {
    // In the offer's pixels, as the stream shows them.
    const double scaleX = static_cast<double>(displayWidth_) / sourceWidth_;
    const double scaleY = static_cast<double>(displayHeight_) / sourceHeight_;
    std::vector<Rect> rects;
    rects.reserve(changed.size());
    for (const PixelRect& rect : changed) {
        // With a 2560 x 1440 source shown at 1280 x 720, a rectangle at 100, 40 of size 64 x 32
        // becomes one at 50, 20 of size 32 x 16. Fractions are kept until the normalizer.
        rects.push_back({rect.x * scaleX, rect.y * scaleY, rect.width * scaleX, rect.height * scaleY});
    }
    return DirtyRectNormalizer::normalizeAndCoalesce(rects, 1, displayWidth_, displayHeight_,
                                                     coalescingOverhead, macroblockSize);
}

// Captured frames and pictures encoded again both get their times here, in nanoseconds since the
// clock's epoch: 2.5 s is 2500000000 at a scale of 1000000000.
MediaTime CaptureOutput::hostTime(runtime::Clock::TimePoint time) const {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return MediaTime::make(nanoseconds, 1'000'000'000);
}

} // namespace orvant
