#pragma once

#include "platform/codec/PixelBuffer.h"
#include "platform/codec/PixelRect.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/SerialQueue.h"
#include "platform/x11/X11Rect.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvant::capture {

// One frame of a display: its pixels, and where they differ from the frame the stream gave before.
struct CaptureFrame {
    PixelBuffer image;              // BGRA at the display's size
    std::vector<PixelRect> changed; // frame pixels
    runtime::Clock::TimePoint captureTime;
};

struct ScreenCaptureConfiguration {
    x11::X11Rect source;      // the display's rectangle in the screen
    int framesPerSecond = 60; // at most this many frames a second
    bool showsCursor = false; // the pointer drawn into the frames
    // While nothing changes, an idle report this often.
    std::chrono::nanoseconds idleInterval = std::chrono::milliseconds(250);
};

// Receives a stream's output, on the stream's queue, one call at a time.
class ScreenCaptureDelegate {
public:
    virtual ~ScreenCaptureDelegate() = default;
    // Something changed: a frame with the changes since the stream's previous frame.
    virtual void captureDidOutputFrame(CaptureFrame frame) = 0;
    // Nothing changed for an idle interval; repeated every interval until something does. Costs no grab.
    virtual void captureDidIdle() = 0;
    // The stream ended by itself (the display or the connection went away).
    virtual void captureDidStop(const std::string& reason) = 0;
};

// A change-driven capture of one display: nothing changes, nothing is grabbed. Frames come from a small
// pool of buffers; a buffer is written again only once every copy of the frame it holds is released, so
// a consumer that holds every frame of the pool holds up capture (changes wait and are merged).
class ScreenCaptureStream {
public:
    virtual ~ScreenCaptureStream() = default;

    // Starts watching for changes, which are grabbed from the first grabFrame() on. On the stream's queue;
    // throws ScreenCaptureError.
    virtual void start() = 0;
    // Ends the stream for good; from any thread, more than once. A delegate call already running may
    // still finish.
    virtual void stop() = 0;
    virtual void setShowsCursor(bool showsCursor) = 0;
    // The whole display now, outside the flow of changes (an initial frame): later frames' changes count
    // from it. On the stream's queue; none when the grab failed or no buffer is free.
    virtual std::optional<PixelBuffer> grabFrame() = 0;
};

class ScreenCaptureSource {
public:
    virtual ~ScreenCaptureSource() = default;

    // A stream of `configuration` that calls `delegate` on `queue` and measures its intervals on `clock`.
    // Throws ScreenCaptureError when the display cannot be captured.
    virtual std::unique_ptr<ScreenCaptureStream> makeStream(const ScreenCaptureConfiguration& configuration,
                                                            runtime::SerialQueue queue,
                                                            std::weak_ptr<ScreenCaptureDelegate> delegate,
                                                            runtime::Clock& clock) = 0;

    // The process's display ($DISPLAY) through MIT-SHM, DAMAGE and XFIXES.
    static std::shared_ptr<ScreenCaptureSource> system();
};

} // namespace orvant::capture
