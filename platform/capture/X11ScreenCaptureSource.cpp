#include "platform/capture/CursorOverlay.h"
#include "platform/capture/PixelRegion.h"
#include "platform/capture/ScreenCaptureError.h"
#include "platform/capture/ScreenCaptureSource.h"
#include "platform/capture/ShmFramePool.h"
#include "platform/log/Logger.h"
#include "platform/runtime/Task.h"
#include "platform/x11/X11Connection.h"

#include <atomic>
#include <mutex>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

namespace orvant::capture {
namespace {

constexpr Logger logger("local.orvant.platform", "Capture");

// The last frame, one on its way through the encoder and one being grabbed.
constexpr std::size_t poolSize = 3;
// From this share of the display on, one GetImage of all of it beats copying the parts.
constexpr std::int64_t wholeGrabPercent = 40;

// Whether `later` comes after `earlier` in the connection's request numbering (which wraps).
bool isAfter(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier) > 0;
}

PixelRect wholeFrame(const x11::X11Rect& source) {
    return {0, 0, static_cast<std::int32_t>(source.width), static_cast<std::int32_t>(source.height)};
}

// Everything a stream touches on its queue, shared with the event subscription, the timer task and the
// pool's release callback, which hold it weakly.
class StreamState : public std::enable_shared_from_this<StreamState> {
public:
    StreamState(std::shared_ptr<x11::X11Connection> connection,
                const ScreenCaptureConfiguration& configuration, runtime::SerialQueue queue,
                std::weak_ptr<ScreenCaptureDelegate> delegate, runtime::Clock& clock,
                std::uint8_t damageNotify)
        : connection_(std::move(connection))
        , configuration_(configuration)
        , queue_(std::move(queue))
        , delegate_(std::move(delegate))
        , clock_(&clock)
        , frameInterval_(std::chrono::nanoseconds(1'000'000'000 / std::max(1, configuration.framesPerSecond)))
        , grabPeriod_(frameInterval_ * 32 / 33)
        , damageNotify_(damageNotify)
        , showsCursor_(configuration.showsCursor) {}

    void start() {
        std::lock_guard guard(lifecycleLock_);
        if (stopped_) {
            return;
        }
        xcb_connection_t* xcb = connection_->xcb();
        const x11::X11Rect& source = configuration_.source;
        std::weak_ptr<StreamState> weak = weak_from_this();
        runtime::SerialQueue queue = queue_;
        auto onRelease = [weak, queue] {
            const auto state = weak.lock();
            if (state && state->waitingForSlot_.exchange(false)) {
                queue.async([weak] {
                    if (const auto owner = weak.lock()) {
                        owner->scheduleGrab();
                    }
                });
            }
        };
        pool_ = ShmFramePool::create(connection_, static_cast<int>(source.width),
                                     static_cast<int>(source.height), poolSize, onRelease);
        stale_.assign(pool_->size(), PixelRegion::whole());

        gc_ = xcb_generate_id(xcb);
        const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
        xcb_create_gc(xcb, gc_, connection_->root(), XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES,
                      values);

        x11::X11Connection::Handler handler = [weak](const x11::X11Event& event) {
            if (const auto state = weak.lock()) {
                state->handleEvent(*event);
            }
        };
        subscription_ = connection_->subscribe(queue_, std::move(handler));
        damage_ = xcb_generate_id(xcb);
        try {
            connection_->check(xcb_damage_create_checked(xcb, damage_, connection_->root(),
                                                         XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES),
                               "DamageCreate");
        } catch (const x11::X11Error& error) {
            damage_ = XCB_NONE;
            throw ScreenCaptureError::displayUnavailable(error.description());
        }
        lastOutput_ = clock_->now();
        lastIdle_ = lastOutput_;
        runtime::Task::Body tick = std::bind_front(&StreamState::runTicker, weak, clock_);
        ticker_ = runtime::Task::spawn(queue_.strand(), std::move(tick));
    }

    void stop() {
        std::lock_guard guard(lifecycleLock_);
        if (stopped_.exchange(true)) {
            return;
        }
        ticker_.cancel();
        subscription_.reset();
        if (damage_ != XCB_NONE) {
            xcb_damage_destroy(connection_->xcb(), damage_);
        }
        if (gc_ != XCB_NONE) {
            xcb_free_gc(connection_->xcb(), gc_);
        }
        connection_->flush();
    }

    void setShowsCursor(bool showsCursor) { showsCursor_ = showsCursor; }

    std::optional<PixelBuffer> grabFrame() {
        if (stopped_) {
            return std::nullopt;
        }
        auto frame = grab(true);
        if (!frame) {
            return std::nullopt;
        }
        return std::move(frame->image);
    }

private:
    void handleEvent(const xcb_generic_event_t& event) {
        if (stopped_ || x11::eventCode(event) != damageNotify_) {
            return;
        }
        const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        if (notify.damage != damage_) {
            return;
        }
        const x11::X11Rect& source = configuration_.source;
        const PixelRect area{notify.area.x - source.x, notify.area.y - source.y, notify.area.width,
                             notify.area.height};
        const PixelRect inside =
            area.clipped(static_cast<std::int32_t>(source.width), static_cast<std::int32_t>(source.height));
        if (inside.isEmpty()) {
            return;
        }
        // Damage the last whole-display read already holds: reported before the server took the read. That
        // frame counts as wholly changed, but the other slots have not seen the change.
        if (wholeGrab_ && isAfter(wholeGrab_->sequence, event.full_sequence)) {
            for (std::size_t other = 0; other < stale_.size(); ++other) {
                if (other != wholeGrab_->slot) {
                    stale_[other].add(inside);
                }
            }
            return;
        }
        pending_.add(inside);
        scheduleGrab();
    }

    // A grab at once when the pace allows one (see `nextGrab_`), else as soon as it does.
    void scheduleGrab() {
        // Until the first whole grab, changes only gather: that grab holds them all.
        if (stopped_ || grabScheduled_ || waitingForSlot_ || !nextGrab_) {
            return;
        }
        grabScheduled_ = true;
        std::weak_ptr<StreamState> weak = weak_from_this();
        std::function<void()> grabLater = [weak] {
            if (const auto state = weak.lock()) {
                state->grabChanges();
            }
        };
        const auto now = clock_->now();
        const auto due = *nextGrab_;
        // Even at once the grab goes behind what the queue holds: the rest of a burst of damage.
        if (due <= now) {
            queue_.async(std::move(grabLater));
        } else {
            queue_.asyncAfter(due - now, std::move(grabLater));
        }
    }

    void grabChanges() {
        grabScheduled_ = false;
        if (stopped_ || (pending_.isEmpty() && !cursorMoved_)) {
            return;
        }
        auto frame = grab(false);
        if (!frame) {
            return;
        }
        if (const auto delegate = delegate_.lock()) {
            delegate->captureDidOutputFrame(std::move(*frame));
        }
    }

    // Brings a pool slot up to date with the display (the whole display when `whole`, or what changed
    // since it last held a frame) and makes it the newest frame.
    std::optional<CaptureFrame> grab(bool whole) {
        const auto slot = pool_->acquire();
        if (!slot) {
            waitingForSlot_ = true;
            return std::nullopt;
        }
        try {
            return grabInto(*slot, whole);
        } catch (const x11::X11Error& error) {
            pool_->release(*slot);
            fail(error.description());
            return std::nullopt;
        }
    }

    CaptureFrame grabInto(std::size_t slot, bool whole) {
        const auto started = clock_->now();
        xcb_connection_t* xcb = connection_->xcb();
        const x11::X11Rect& source = configuration_.source;
        const std::int64_t frameArea = std::int64_t{source.width} * source.height;
        PixelRegion needed = whole ? PixelRegion::whole() : stale_[slot];
        needed.add(pending_);
        const bool readWhole =
            needed.isWhole() || needed.area(frameArea) * 100 >= frameArea * wholeGrabPercent;

        // Damage from here on is reported again; what the reads below already hold arrives as well and
        // is dropped by its sequence number after a whole read.
        xcb_damage_subtract(xcb, damage_, XCB_NONE, XCB_NONE);
        std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorCookie;
        if (showsCursor_) {
            cursorCookie = xcb_xfixes_get_cursor_image(xcb);
        }
        if (readWhole) {
            const auto cookie = xcb_shm_get_image(
                xcb, connection_->root(), static_cast<std::int16_t>(source.x),
                static_cast<std::int16_t>(source.y), static_cast<std::uint16_t>(source.width),
                static_cast<std::uint16_t>(source.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                pool_->slot(slot).segment, 0);
            connection_->reply(xcb_shm_get_image_reply, cookie, "ShmGetImage");
            wholeGrab_ = WholeGrab{cookie.sequence, slot};
        } else {
            const xcb_pixmap_t pixmap = pool_->slot(slot).pixmap;
            for (const PixelRect& rect : needed.rects()) {
                xcb_copy_area(xcb, connection_->root(), pixmap, gc_,
                              static_cast<std::int16_t>(source.x + rect.x),
                              static_cast<std::int16_t>(source.y + rect.y), static_cast<std::int16_t>(rect.x),
                              static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                              static_cast<std::uint16_t>(rect.height));
            }
            // The server has written the copies once it answers a later request.
            connection_->reply(xcb_get_input_focus_reply, xcb_get_input_focus(xcb), "GetInputFocus");
            wholeGrab_.reset();
        }

        // A whole read also holds changes whose damage has not come yet (it is dropped when it comes), so
        // all of it is new: listing only what was pending would leave those parts stale downstream.
        std::vector<PixelRect> changed;
        if (readWhole) {
            changed.push_back(wholeFrame(source));
        } else {
            changed = pending_.rects();
        }
        for (std::size_t other = 0; other < stale_.size(); ++other) {
            if (other != slot) {
                stale_[other].add(pending_);
            }
        }
        stale_[slot].clear();
        pending_.clear();
        if (cursorCookie) {
            drawCursorInto(slot, readCursor(*cursorCookie), changed);
        } else if (drawnCursor_) {
            // The pointer left the picture: where it was shows the display again.
            changed.push_back(drawnCursor_->rect());
            drawnCursor_.reset();
        }
        cursorMoved_ = false;
        nextGrab_ =
            nextGrab_ ? std::max(*nextGrab_ + grabPeriod_, started + grabPeriod_ / 2) : started + grabPeriod_;
        const auto now = clock_->now();
        lastOutput_ = now;
        return CaptureFrame{pool_->frame(slot, ++frameNumber_), std::move(changed), now};
    }

    // None while the server refuses the read: it does (BadAccess) for a cursor whose client has gone,
    // until another client takes that client's place. The picture goes on without the pointer meanwhile;
    // only the first refusal of a run is logged, since the pointer is read at the frame rate.
    std::optional<CursorOverlay> readCursor(xcb_xfixes_get_cursor_image_cookie_t cookie) {
        x11::X11Reply<xcb_xfixes_get_cursor_image_reply_t> reply;
        try {
            reply = connection_->reply(xcb_xfixes_get_cursor_image_reply, cookie, "XFixesGetCursorImage");
        } catch (const x11::X11Error& error) {
            if (error.errorCase() != x11::X11ErrorCase::requestFailed) {
                throw;
            }
            if (!cursorUnreadable_) {
                cursorUnreadable_ = true;
                logger.error("cannot read the cursor, the picture goes on without it: {}",
                             error.description());
            }
            return std::nullopt;
        }
        if (std::exchange(cursorUnreadable_, false)) {
            logger.info("the cursor can be read again");
        }
        const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
        const x11::X11Rect& source = configuration_.source;
        CursorOverlay cursor;
        cursor.x = reply->x - reply->xhot - source.x;
        cursor.y = reply->y - reply->yhot - source.y;
        cursor.width = reply->width;
        cursor.height = reply->height;
        cursor.serial = reply->cursor_serial;
        cursor.pixels.assign(pixels, pixels + std::size_t{reply->width} * reply->height);
        return cursor;
    }

    void drawCursorInto(std::size_t slot, std::optional<CursorOverlay> cursor,
                        std::vector<PixelRect>& changed) {
        const bool moved = !drawnCursor_ || !cursor || !drawnCursor_->sameAs(*cursor);
        if (moved && drawnCursor_) {
            changed.push_back(drawnCursor_->rect());
        }
        drawnCursor_ = std::move(cursor);
        if (!drawnCursor_) {
            return;
        }
        auto* memory = pool_->slot(slot).memory;
        const PixelRect drawn =
            drawCursor(*drawnCursor_, memory, pool_->stride(), pool_->width(), pool_->height());
        // The slot no longer shows the display there.
        stale_[slot].add(drawn);
        if (moved) {
            changed.push_back(drawn);
        }
    }

    void fail(const std::string& reason) {
        logger.error("capture of the display stopped: {}", reason);
        stop();
        if (const auto delegate = delegate_.lock()) {
            delegate->captureDidStop(reason);
        }
    }

    // The pointer, when it is drawn, is polled at the frame rate (moving it damages nothing); otherwise the
    // timer only sees to the idle reports.
    void tick() {
        if (stopped_) {
            return;
        }
        if (!connection_->isUsable()) {
            fail("the X connection was lost");
            return;
        }
        if (showsCursor_) {
            pollCursor();
        } else if (drawnCursor_) {
            cursorMoved_ = true;
            scheduleGrab();
        }
        const auto now = clock_->now();
        const auto interval = configuration_.idleInterval;
        if (!grabScheduled_ && pending_.isEmpty() && now - lastOutput_ >= interval &&
            now - lastIdle_ >= interval) {
            lastIdle_ = now;
            if (const auto delegate = delegate_.lock()) {
                delegate->captureDidIdle();
            }
        }
    }

    void pollCursor() {
        try {
            auto cursor = readCursor(xcb_xfixes_get_cursor_image(connection_->xcb()));
            if (drawnCursor_.has_value() != cursor.has_value() ||
                (cursor && !drawnCursor_->sameAs(*cursor))) {
                cursorMoved_ = true;
                scheduleGrab();
            }
        } catch (const x11::X11Error& error) {
            fail(error.description());
        }
    }

    static runtime::asio::awaitable<void> runTicker(std::weak_ptr<StreamState> weak, runtime::Clock* clock,
                                                    std::stop_token stop) {
        for (;;) {
            std::chrono::nanoseconds interval{0};
            {
                const auto state = weak.lock();
                if (!state || state->stopped_) {
                    co_return;
                }
                interval = state->showsCursor_ ? state->frameInterval_ : state->configuration_.idleInterval;
            }
            co_await clock->sleep(interval, stop);
            if (const auto state = weak.lock()) {
                state->tick();
            }
        }
    }

    const std::shared_ptr<x11::X11Connection> connection_;
    const ScreenCaptureConfiguration configuration_;
    const runtime::SerialQueue queue_;
    const std::weak_ptr<ScreenCaptureDelegate> delegate_;
    runtime::Clock* const clock_;
    const std::chrono::nanoseconds frameInterval_;
    const std::chrono::nanoseconds grabPeriod_;
    const std::uint8_t damageNotify_;

    std::mutex lifecycleLock_; // makes start() and stop() one after the other
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> showsCursor_;
    // Set on the queue when every slot is held; the slot's release clears it and asks for a grab.
    std::atomic<bool> waitingForSlot_ = false;

    // Set up by start(), then the queue's alone (stop() only frees the X objects).
    std::shared_ptr<ShmFramePool> pool_;
    xcb_gcontext_t gc_ = XCB_NONE;
    xcb_damage_damage_t damage_ = XCB_NONE;
    x11::X11Subscription subscription_;
    runtime::Task ticker_;
    std::vector<PixelRegion> stale_; // per slot: what changed since the frame it holds
    PixelRegion pending_;            // what changed since the newest frame
    struct WholeGrab {
        std::uint32_t sequence; // the read's request
        std::size_t slot;
    };
    std::optional<WholeGrab> wholeGrab_; // the last grab, when it read the whole display
    // When the next grab may start (none until the first whole grab). Grabs are paced like a bucket that
    // gains one grab every `grabPeriod_` and holds one and a half: a change is grabbed when it comes if
    // the bucket holds a grab, so changes at the frame rate with up to half an interval of jitter are each
    // grabbed at once, and no two grabs come within half a period. Spacing every grab a whole interval
    // from the end of the last one instead makes each grab of such changes later than the one before by
    // the grab's own duration, until a change is skipped. The period is a thirty-third shorter than the
    // frame interval, so pacing that fell behind changes at the frame rate (they then wait for it at the
    // same point of every interval) catches up with them within 33 intervals; continuous changes are
    // grabbed at most that much above the frame rate.
    std::optional<runtime::Clock::TimePoint> nextGrab_;
    runtime::Clock::TimePoint lastOutput_;
    runtime::Clock::TimePoint lastIdle_;
    bool grabScheduled_ = false;
    bool cursorMoved_ = false;
    std::optional<CursorOverlay> drawnCursor_;
    bool cursorUnreadable_ = false;
    std::uint64_t frameNumber_ = 0;
};

class X11ScreenCaptureStream final : public ScreenCaptureStream {
public:
    explicit X11ScreenCaptureStream(std::shared_ptr<StreamState> state)
        : state_(std::move(state)) {}
    ~X11ScreenCaptureStream() override { state_->stop(); }

    void start() override { state_->start(); }
    void stop() override { state_->stop(); }
    void setShowsCursor(bool showsCursor) override { state_->setShowsCursor(showsCursor); }
    std::optional<PixelBuffer> grabFrame() override { return state_->grabFrame(); }

private:
    std::shared_ptr<StreamState> state_;
};

class X11ScreenCaptureSource final : public ScreenCaptureSource {
public:
    std::unique_ptr<ScreenCaptureStream> makeStream(const ScreenCaptureConfiguration& configuration,
                                                    runtime::SerialQueue queue,
                                                    std::weak_ptr<ScreenCaptureDelegate> delegate,
                                                    runtime::Clock& clock) override {
        std::shared_ptr<x11::X11Connection> connection;
        try {
            connection = x11::X11Connection::open("capture");
        } catch (const x11::X11Error& error) {
            throw ScreenCaptureError::displayUnavailable(error.description());
        }
        const std::uint8_t damageNotify = checkDisplay(*connection, configuration.source);
        auto state = std::make_shared<StreamState>(std::move(connection), configuration, std::move(queue),
                                                   std::move(delegate), clock, damageNotify);
        return std::make_unique<X11ScreenCaptureStream>(std::move(state));
    }

private:
    // The extensions and pixel layout capture relies on; the DamageNotify event code.
    static std::uint8_t checkDisplay(x11::X11Connection& connection, const x11::X11Rect& source) {
        xcb_connection_t* xcb = connection.xcb();
        const auto damage = connection.extension(xcb_damage_id);
        if (!connection.extension(xcb_shm_id) || !damage || !connection.extension(xcb_xfixes_id)) {
            throw ScreenCaptureError::unsupportedScreen("MIT-SHM, DAMAGE and XFIXES are needed");
        }
        try {
            // Both answer only clients that told them their version.
            const auto shm =
                connection.reply(xcb_shm_query_version_reply, xcb_shm_query_version(xcb), "ShmQueryVersion");
            connection.reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(xcb, 4, 0),
                             "XFixesQueryVersion");
            connection.reply(xcb_damage_query_version_reply, xcb_damage_query_version(xcb, 1, 1),
                             "DamageQueryVersion");
            if (!shm->shared_pixmaps || shm->pixmap_format != XCB_IMAGE_FORMAT_Z_PIXMAP) {
                throw ScreenCaptureError::unsupportedScreen("the server has no shared pixmaps");
            }
        } catch (const x11::X11Error& error) {
            throw ScreenCaptureError::displayUnavailable(error.description());
        }
        const xcb_setup_t* setup = xcb_get_setup(xcb);
        const xcb_screen_t& screen = connection.screen();
        bool fourBytes = false;
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
             xcb_format_next(&formats)) {
            fourBytes =
                fourBytes || (formats.data->depth == screen.root_depth && formats.data->bits_per_pixel == 32);
        }
        if (!fourBytes || screen.root_depth < 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
            throw ScreenCaptureError::unsupportedScreen(
                "only 32-bit pixels in little-endian order are captured");
        }
        if (source.width == 0 || source.height == 0 || source.x < 0 || source.y < 0 ||
            source.right() > screen.width_in_pixels || source.bottom() > screen.height_in_pixels) {
            throw ScreenCaptureError::displayUnavailable("the display lies outside the screen");
        }
        return static_cast<std::uint8_t>(damage->firstEvent + XCB_DAMAGE_NOTIFY);
    }
};

} // namespace

std::shared_ptr<ScreenCaptureSource> ScreenCaptureSource::system() {
    static const auto source = std::make_shared<X11ScreenCaptureSource>();
    return source;
}

} // namespace orvant::capture
