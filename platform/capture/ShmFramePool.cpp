/*
 * Provides a fixed set of frame buffers in System V shared memory that this process and the X
 * server both map, each with a pixmap over the same bytes. A slot goes from acquire() to frame(),
 * which wraps its memory in a PixelBuffer without copying; when the last copy of that buffer goes,
 * release() frees the slot and notifies the owner. Each frame also keeps the pool alive, so the
 * memory outlasts its readers. One lock guards the slots' held and filled marks.
 */
#include "platform/capture/ShmFramePool.h"

#include "platform/capture/ScreenCaptureError.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

namespace orvant::capture {

namespace {

// Holds a slot, and with it the pool (its segments and connection), for a frame; the frame's last copy
// gone, the slot is free again.
struct SlotHold {
    std::shared_ptr<ShmFramePool> pool;
    std::size_t index;
    void operator()(const std::uint8_t*) const { pool->release(index); }
};

} // namespace

std::shared_ptr<ShmFramePool> ShmFramePool::create(std::shared_ptr<x11::X11Connection> connection, int width,
                                                   int height, std::size_t count,
                                                   std::function<void()> onRelease) {
    // Owned by a shared_ptr from the start, as frame() relies on shared_from_this(). If a later
    // slot fails, the pool's destructor gives back those already added.
    std::shared_ptr<ShmFramePool> pool(
        new ShmFramePool(std::move(connection), width, height, std::move(onRelease)));
    for (std::size_t i = 0; i < count; ++i) {
        pool->addSlot();
    }
    return pool;
}

ShmFramePool::ShmFramePool(std::shared_ptr<x11::X11Connection> connection, int width, int height,
                           std::function<void()> onRelease)
    : connection_(std::move(connection))
    , width_(width)
    , height_(height)
    , onRelease_(std::move(onRelease)) {}

ShmFramePool::~ShmFramePool() {
    xcb_connection_t* xcb = connection_->xcb();
    for (const Slot& slot : slots_) {
        xcb_free_pixmap(xcb, slot.pixmap);
        xcb_shm_detach(xcb, slot.segment);
        shmdt(slot.memory);
    }
    // xcb only queues requests, so the flush sends the frees and detaches out.
    connection_->flush();
}

void ShmFramePool::addSlot() {
    const std::size_t bytes = stride() * static_cast<std::size_t>(height_);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        throw ScreenCaptureError::sharedMemoryFailed(std::string("shmget: ") + std::strerror(errno));
    }
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        // Saved first, because shmctl may overwrite errno.
        const int error = errno;
        shmctl(id, IPC_RMID, nullptr);
        throw ScreenCaptureError::sharedMemoryFailed(std::string("shmat: ") + std::strerror(error));
    }
    xcb_connection_t* xcb = connection_->xcb();
    Slot slot;
    slot.memory = static_cast<std::uint8_t*>(memory);
    slot.segment = xcb_generate_id(xcb);
    try {
        // The checked form waits for the server's answer, so a refused attachment, as from a
        // server on another machine, surfaces here and not at the first grab.
        connection_->check(xcb_shm_attach_checked(xcb, slot.segment, static_cast<std::uint32_t>(id), 0),
                           "ShmAttach");
    } catch (const x11::X11Error& error) {
        shmctl(id, IPC_RMID, nullptr);
        shmdt(memory);
        throw ScreenCaptureError::sharedMemoryFailed(error.description());
    }
    // The server holds its own attachment now; the segment goes once both have detached.
    shmctl(id, IPC_RMID, nullptr);
    slot.pixmap = xcb_generate_id(xcb);
    xcb_shm_create_pixmap(xcb, slot.pixmap, connection_->root(), static_cast<std::uint16_t>(width_),
                          static_cast<std::uint16_t>(height_), connection_->screen().root_depth, slot.segment,
                          0);
    // Added last, so the destructor sees only slots that are fully set up.
    slots_.push_back(slot);
}

std::optional<std::size_t> ShmFramePool::acquire() {
    std::lock_guard guard(lock_);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        // Picks the free slot with the newest contents: with filled marks 5, 7 and 6 and the 7
        // held, it takes the 6. On a tie the lower index wins; with no slot free the result is
        // empty.
        if (!slots_[i].held && (!best || slots_[i].filled > slots_[*best].filled)) {
            best = i;
        }
    }
    if (best) {
        slots_[*best].held = true;
    }
    return best;
}

void ShmFramePool::release(std::size_t index) {
    {
        std::lock_guard guard(lock_);
        slots_[index].held = false;
    }
    // Called after the lock is dropped, so the callback may call acquire(). It runs on whichever
    // thread let go of the frame.
    if (onRelease_) {
        onRelease_();
    }
}

PixelBuffer ShmFramePool::frame(std::size_t index, std::uint64_t frameNumber) {
    {
        // Marked under the lock because acquire() compares these numbers, possibly from another
        // thread.
        std::lock_guard guard(lock_);
        slots_[index].filled = frameNumber;
    }
    const std::size_t bytes = stride() * static_cast<std::size_t>(height_);
    // The deleter frees no memory; it only returns the slot, whose mapping stays with the pool for
    // reuse.
    std::shared_ptr<const std::uint8_t> pixels(slots_[index].memory, SlotHold{shared_from_this(), index});
    return PixelBuffer(PixelFormat::bgra, width_, height_, {{0, stride()}}, std::move(pixels), bytes);
}

} // namespace orvant::capture
