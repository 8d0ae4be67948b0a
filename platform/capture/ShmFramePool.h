#pragma once

#include "platform/codec/PixelBuffer.h"
#include "platform/x11/X11Connection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <xcb/shm.h>

namespace orvant::capture {

// Frame buffers of one size in shared memory that the X server writes into: by GetImage into the segment
// and by CopyArea into a pixmap over it. Segments are created readable by this user only and marked for
// removal as soon as the server has attached them, so no other user can read the screen and no segment
// outlives the process.
class ShmFramePool : public std::enable_shared_from_this<ShmFramePool> {
public:
    struct Slot {
        xcb_shm_seg_t segment = 0;
        xcb_pixmap_t pixmap = 0;
        std::uint8_t* memory = nullptr;
        std::uint64_t filled = 0; // which frame it last held; 0 for none
        bool held = false;
    };

    // `onRelease` runs, on the releasing thread, whenever a slot becomes free again. Throws
    // ScreenCaptureError when the memory cannot be made or attached.
    static std::shared_ptr<ShmFramePool> create(std::shared_ptr<x11::X11Connection> connection, int width,
                                                int height, std::size_t count,
                                                std::function<void()> onRelease);
    ~ShmFramePool();
    ShmFramePool(const ShmFramePool&) = delete;
    ShmFramePool& operator=(const ShmFramePool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t stride() const { return static_cast<std::size_t>(width_) * 4; }
    std::size_t size() const { return slots_.size(); }
    const Slot& slot(std::size_t index) const { return slots_[index]; }

    // Holds the free slot that last held the newest frame (the least to bring up to date), or none when
    // every slot is held.
    std::optional<std::size_t> acquire();
    // Gives a held slot back unused.
    void release(std::size_t index);
    // The held slot's pixels as a frame that holds the slot until its last copy is gone; records it as
    // frame `frame`.
    PixelBuffer frame(std::size_t index, std::uint64_t frameNumber);

private:
    ShmFramePool(std::shared_ptr<x11::X11Connection> connection, int width, int height,
                 std::function<void()> onRelease);
    void addSlot();

    const std::shared_ptr<x11::X11Connection> connection_;
    const int width_;
    const int height_;
    const std::function<void()> onRelease_;
    mutable std::mutex lock_; // guards `filled` and `held` of the slots
    std::vector<Slot> slots_;
};

} // namespace orvant::capture
