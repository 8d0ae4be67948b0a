#include "platform/capture/ScreenCaptureError.h"
#include "platform/capture/ScreenCaptureSource.h"
#include "platform/runtime/CHandle.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/x11/testing/TestDisplay.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <xcb/xfixes.h>

namespace orvant::capture {
namespace {

using namespace std::chrono_literals;

constexpr x11::X11Rect area{0, 0, 320, 240};
constexpr int framesPerSecond = 30;
constexpr auto frameInterval = std::chrono::nanoseconds(1'000'000'000 / framesPerSecond);

// What a stream hands out, for the test thread to wait on. Frames are handed over, not kept: a kept frame
// holds a buffer of the stream's pool.
class Recorder final : public ScreenCaptureDelegate {
public:
    void captureDidOutputFrame(CaptureFrame frame) override {
        std::lock_guard guard(lock_);
        frames_.push_back(std::move(frame));
        changed_.notify_all();
    }
    void captureDidIdle() override {
        std::lock_guard guard(lock_);
        ++idles_;
    }
    void captureDidStop(const std::string&) override {}

    // The next frame, waiting for the X server's events for at most ten seconds.
    std::optional<CaptureFrame> next() {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, 10s, [&] { return !frames_.empty(); })) {
            return std::nullopt;
        }
        CaptureFrame frame = std::move(frames_.front());
        frames_.pop_front();
        return frame;
    }
    std::size_t waiting() {
        std::lock_guard guard(lock_);
        return frames_.size();
    }
    void discard() {
        std::lock_guard guard(lock_);
        frames_.clear();
    }
    int idles() {
        std::lock_guard guard(lock_);
        return idles_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<CaptureFrame> frames_;
    int idles_ = 0;
};

std::uint32_t rgbAt(const PixelBuffer& frame, int x, int y) {
    const std::uint8_t* pixel = frame.data(0) + static_cast<std::size_t>(y) * frame.stride(0) + x * 4;
    return std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0];
}

bool covers(const std::vector<PixelRect>& rects, const PixelRect& wanted) {
    for (int y = wanted.y; y < wanted.bottom(); ++y) {
        for (int x = wanted.x; x < wanted.right(); ++x) {
            const bool inside = std::any_of(rects.begin(), rects.end(), [&](const PixelRect& r) {
                return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
            });
            if (!inside) {
                return false;
            }
        }
    }
    return true;
}

// A stream of the test display's top left corner over a black window, on a queue of the pool and a clock
// the test moves: frames due within a frame interval wait for the clock, so each test decides when.
class CaptureFixture : public ::testing::Test {
protected:
    // Started, with an initial frame; a frame made of the damage the stream reports for its own start
    // (when that came first) is dropped, so every test begins with one frame out and none waiting.
    void SetUp() override {
        background_ = display_.createWindow(area, 0x000000);
        stream_ = ScreenCaptureSource::system()->makeStream(configuration(), queue_, recorder_, clock_);
        onQueue([this] { stream_->start(); });
        initial_ = onQueue([this] { return stream_->grabFrame(); });
        ASSERT_TRUE(initial_);
        onQueue([] {});
        recorder_->discard();
    }
    void TearDown() override {
        stream_->stop();
        onQueue([] {}); // nothing of the stream runs any more
    }

    virtual ScreenCaptureConfiguration configuration() const {
        ScreenCaptureConfiguration configuration;
        configuration.source = area;
        configuration.framesPerSecond = framesPerSecond;
        return configuration;
    }

    template <class Work> std::invoke_result_t<Work> onQueue(Work work) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        queue_.async([&task] { task(); });
        return result.get();
    }

    void fill(const PixelRect& rect, std::uint32_t rgb) {
        background_->fill(
            {rect.x, rect.y, static_cast<std::uint32_t>(rect.width), static_cast<std::uint32_t>(rect.height)},
            rgb);
    }

    // Draws, lets the frame interval pass once the stream has seen the damage, and waits for the frame.
    std::optional<CaptureFrame> drawAndCapture(const PixelRect& rect, std::uint32_t rgb) {
        fill(rect, rgb);
        // The ticker sleeps already; a second sleeper is the grab waiting for the frame interval.
        EXPECT_TRUE(clock_.waitForSleepers(2));
        clock_.advance(frameInterval);
        return recorder_->next();
    }

    x11::testing::TestDisplay display_ = x11::testing::TestDisplay::open();
    std::unique_ptr<x11::testing::TestWindow> background_;
    runtime::testing::FakeClock clock_;
    runtime::SerialQueue queue_{"capture-test", runtime::nextExecutor(), clock_};
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::unique_ptr<ScreenCaptureStream> stream_;
    std::optional<PixelBuffer> initial_;
};

TEST_F(CaptureFixture, ChangesAreGrabbedWhenTheyHappenAndAStillDisplayOnlyReportsIdle) {
    EXPECT_EQ(initial_->width(), 320);
    EXPECT_EQ(initial_->height(), 240);
    EXPECT_EQ(rgbAt(*initial_, 100, 100), 0x000000u);
    initial_.reset(); // three frames are held below: the pool's three buffers

    const PixelRect red{50, 60, 40, 30};
    const auto frame = drawAndCapture(red, 0xff0000);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(covers(frame->changed, red));
    EXPECT_EQ(rgbAt(frame->image, 60, 70), 0xff0000u);
    EXPECT_EQ(rgbAt(frame->image, 100, 100), 0x000000u) << "the rest of the frame is the display too";
    EXPECT_EQ(rgbAt(frame->image, 300, 200), 0x000000u);

    // A change that covers most of the display is read whole.
    const auto large = drawAndCapture({0, 0, 320, 200}, 0x00ff00);
    ASSERT_TRUE(large);
    EXPECT_EQ(rgbAt(large->image, 160, 100), 0x00ff00u);
    EXPECT_EQ(rgbAt(large->image, 160, 230), 0x000000u);
    const auto small = drawAndCapture({5, 5, 6, 13}, 0x0000ff);
    ASSERT_TRUE(small);
    EXPECT_EQ(rgbAt(small->image, 7, 7), 0x0000ffu);
    EXPECT_EQ(rgbAt(small->image, 160, 100), 0x00ff00u) << "kept from the frames this buffer missed";

    // Nothing drawn: idle reports at the interval, and no grab.
    for (int report = 1; report <= 2; ++report) {
        clock_.advance(250ms);
        ASSERT_TRUE(clock_.waitForSleepers(1));
        onQueue([] {});
        EXPECT_EQ(recorder_->idles(), report);
    }
    EXPECT_EQ(recorder_->waiting(), 0u);
}

TEST_F(CaptureFixture, ALateChangeDelaysNoneAfterItAndNoTwoGrabsComeTooClose) {
    ASSERT_TRUE(drawAndCapture({10, 10, 8, 8}, 0xffffff));
    // A change a quarter interval later than the frame rate would have it is grabbed when it comes...
    clock_.advance(frameInterval + frameInterval / 4);
    fill({30, 10, 8, 8}, 0xffffff);
    ASSERT_TRUE(recorder_->next());
    // ...and so is the next one, three quarters of an interval later: it is not held back a whole interval.
    clock_.advance(frameInterval - frameInterval / 4);
    fill({50, 10, 8, 8}, 0xffffff);
    const auto onTime = recorder_->next();
    ASSERT_TRUE(onTime);
    EXPECT_EQ(rgbAt(onTime->image, 52, 12), 0xffffffu);
    // A change right after a grab waits.
    fill({70, 10, 8, 8}, 0xffffff);
    ASSERT_TRUE(clock_.waitForSleepers(2));
    onQueue([] {});
    EXPECT_EQ(recorder_->waiting(), 0u);
    clock_.advance(frameInterval);
    ASSERT_TRUE(recorder_->next());
}

TEST_F(CaptureFixture, ChangesAtTheFrameRateThatWaitForTheirGrabAreSoonGrabbedWhenTheyCome) {
    ASSERT_TRUE(drawAndCapture({10, 10, 8, 8}, 0xffffff));
    // From half an interval after that grab on, one change per frame interval: at first each waits for
    // the pace to allow a grab, then less and less until none waits.
    const auto start = clock_.now() + frameInterval / 2;
    std::vector<std::chrono::nanoseconds> waits;
    for (int change = 0; change < 45; ++change) {
        const auto drawn = start + frameInterval * change;
        clock_.advance(drawn - clock_.now());
        fill({10 + change % 2 * 20, 40, 8, 8}, change % 2 ? 0xff0000 : 0x00ff00);
        std::optional<CaptureFrame> frame;
        while (!frame) {
            if (recorder_->waiting() > 0) {
                frame = recorder_->next();
            } else if (clock_.sleepers() >= 2) {
                clock_.advance(frameInterval / 64); // the grab waits: a little later
            } else {
                std::this_thread::sleep_for(1ms); // the damage is on its way
            }
        }
        waits.push_back(frame->captureTime - drawn);
    }
    EXPECT_GT(waits.front(), frameInterval / 4);
    for (std::size_t change = 35; change < waits.size(); ++change) {
        EXPECT_EQ(waits[change], std::chrono::nanoseconds(0)) << "change " << change;
    }
}

TEST_F(CaptureFixture, ABufferIsWrittenAgainOnlyOnceItsFrameIsReleased) {
    const auto second = drawAndCapture({10, 10, 8, 8}, 0xffffff);
    const auto third = drawAndCapture({30, 10, 8, 8}, 0xffffff);
    ASSERT_TRUE(second && third);
    // Every buffer is held: a change waits.
    fill({50, 10, 8, 8}, 0xffffff);
    ASSERT_TRUE(clock_.waitForSleepers(2));
    clock_.advance(frameInterval);
    onQueue([] {});
    EXPECT_EQ(recorder_->waiting(), 0u);

    // The oldest frame let go, its buffer holds the waiting change.
    const std::uint8_t* oldest = initial_->data(0);
    initial_.reset();
    const auto next = recorder_->next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->image.data(0), oldest);
    EXPECT_NE(next->image.data(0), second->image.data(0));
    EXPECT_NE(next->image.data(0), third->image.data(0));
    EXPECT_EQ(rgbAt(next->image, 52, 12), 0xffffffu);
    EXPECT_EQ(rgbAt(next->image, 32, 12), 0xffffffu) << "what the buffer missed meanwhile";
}

// A change drawn just before a whole read is in the picture, but its damage comes after the read and is
// dropped: the frame must still list it as changed, and the buffers that missed it must read it again.
TEST_F(CaptureFixture, AChangeAWholeReadTakesBeforeItsDamageComesIsListedAndReadIntoTheOtherBuffers) {
    const PixelRect late{200, 210, 10, 10};
    auto large = drawAndCapture({0, 0, 320, 200}, 0x00ff00); // a buffer of its own: read whole
    ASSERT_TRUE(large);
    initial_.reset(); // free again, it has missed the large change: the next grab reads it whole

    fill({5, 5, 4, 4}, 0xffffff);
    ASSERT_TRUE(clock_.waitForSleepers(2));
    // The grab is queued before the late change is drawn, so its damage comes only after the read.
    onQueue([&] {
        clock_.advance(frameInterval);
        fill(late, 0xff0000);
    });
    const auto racing = recorder_->next();
    ASSERT_TRUE(racing);
    ASSERT_EQ(rgbAt(racing->image, 205, 215), 0xff0000u) << "the read took the late change";
    EXPECT_TRUE(covers(racing->changed, late));
    onQueue([] {}); // the late damage has come (and is dropped)

    // The large change's buffer, free again, is the next one written: a small read that must bring the
    // late change in too.
    const std::uint8_t* largeBuffer = large->image.data(0);
    large.reset();
    const auto next = drawAndCapture({40, 5, 4, 4}, 0xffffff);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->image.data(0), largeBuffer);
    EXPECT_EQ(rgbAt(next->image, 205, 215), 0xff0000u);
}

class CursorFixture : public CaptureFixture {
protected:
    void SetUp() override {
        movePointer(150, 100);
        CaptureFixture::SetUp();
    }

    ScreenCaptureConfiguration configuration() const override {
        auto configuration = CaptureFixture::configuration();
        configuration.showsCursor = true;
        return configuration;
    }

    void movePointer(int x, int y) {
        x11::X11Connection& connection = display_.connection();
        xcb_warp_pointer(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0,
                         static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        connection.reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection.xcb()), "GetInputFocus");
    }
};

// Every opaque pixel of the cursor shows in the frame, its hot spot at (x, y).
void expectDrawnAt(const PixelBuffer& frame, const xcb_xfixes_get_cursor_image_reply_t& cursor, int x,
                   int y) {
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(&cursor);
    int opaque = 0;
    for (int row = 0; row < cursor.height; ++row) {
        for (int column = 0; column < cursor.width; ++column) {
            const std::uint32_t argb = pixels[row * cursor.width + column];
            if (argb >> 24 == 0xff) {
                ++opaque;
                EXPECT_EQ(rgbAt(frame, x - cursor.xhot + column, y - cursor.yhot + row), argb & 0xffffff);
            }
        }
    }
    EXPECT_GT(opaque, 0);
}

TEST_F(CursorFixture, ThePointerIsDrawnWhereItIsAndMovingItMakesAFrame) {
    const auto& frame = initial_;
    x11::X11Connection& connection = display_.connection();
    connection.reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(connection.xcb(), 4, 0),
                     "Version");
    auto cursor = connection.reply(xcb_xfixes_get_cursor_image_reply,
                                   xcb_xfixes_get_cursor_image(connection.xcb()), "XFixesGetCursorImage");
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    expectDrawnAt(*frame, *cursor, 150, 100);

    // Moving the pointer damages nothing; the stream sees it at the frame rate.
    movePointer(200, 150);
    clock_.advance(frameInterval); // the ticker polls the pointer, a frame interval after the last grab
    const auto moved = recorder_->next();
    ASSERT_TRUE(moved);
    EXPECT_TRUE(
        covers(moved->changed, {150 - cursor->xhot, 100 - cursor->yhot, cursor->width, cursor->height}));
    EXPECT_TRUE(
        covers(moved->changed, {200 - cursor->xhot, 150 - cursor->yhot, cursor->width, cursor->height}));
    for (int y = 0; y < cursor->height; ++y) {
        for (int x = 0; x < cursor->width; ++x) {
            if (pixels[y * cursor->width + x] >> 24 == 0xff) {
                EXPECT_EQ(rgbAt(moved->image, 150 - cursor->xhot + x, 100 - cursor->yhot + y), 0x000000u)
                    << "the old pointer is gone";
            }
        }
    }
}

// An application set the window's cursor and quit: the server refuses every read of that cursor until a
// new client takes the application's place. The stream goes on without the pointer, then draws it again.
TEST_F(CursorFixture, ACursorThatCannotBeReadLeavesThePointerOutUntilItCanBeReadAgain) {
    x11::X11Connection& connection = display_.connection();
    xcb_connection_t* xcb = connection.xcb();
    connection.reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(xcb, 4, 0), "Version");
    const auto shown = connection.reply(xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(xcb),
                                        "XFixesGetCursorImage");
    const PixelRect drawn{150 - shown->xhot, 100 - shown->yhot, shown->width, shown->height};

    std::uint32_t makerBase = 0;
    xcb_window_t makerWindow = XCB_NONE;
    {
        auto maker = x11::X11Connection::open("cursor maker");
        xcb_connection_t* makerXcb = maker->xcb();
        const xcb_font_t font = xcb_generate_id(makerXcb);
        xcb_open_font(makerXcb, font, 6, "cursor");
        const xcb_cursor_t crosshair = xcb_generate_id(makerXcb);
        xcb_create_glyph_cursor(makerXcb, crosshair, font, font, 34, 35, 0xffff, 0xffff, 0xffff, 0, 0, 0);
        maker->check(
            xcb_change_window_attributes_checked(makerXcb, background_->id(), XCB_CW_CURSOR, &crosshair),
            "ChangeWindowAttributes");
        makerWindow = xcb_generate_id(makerXcb);
        maker->check(xcb_create_window_checked(makerXcb, XCB_COPY_FROM_PARENT, makerWindow, maker->root(), 0,
                                               0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                               0, nullptr),
                     "CreateWindow");
        makerBase = xcb_get_setup(makerXcb)->resource_id_base;
    }
    // The maker is gone once the server has destroyed its window (the server's own time: a bounded poll).
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;;) {
        try {
            connection.reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(xcb, makerWindow),
                             "GetWindowAttributes");
        } catch (const x11::X11Error&) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the maker's window outlived it";
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_THROW(connection.reply(xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(xcb),
                                  "XFixesGetCursorImage"),
                 x11::X11Error)
        << "the server let the cursor be read";

    clock_.advance(frameInterval); // the ticker polls the pointer
    auto without = recorder_->next();
    ASSERT_TRUE(without) << "the stream stopped";
    EXPECT_TRUE(covers(without->changed, drawn));
    for (int y = drawn.y; y < drawn.bottom(); ++y) {
        for (int x = drawn.x; x < drawn.right(); ++x) {
            ASSERT_EQ(rgbAt(without->image, x, y), 0x000000u) << "the pointer drawn before is gone";
        }
    }
    auto changed = drawAndCapture({10, 10, 20, 20}, 0xff0000);
    ASSERT_TRUE(changed) << "the stream stopped";
    EXPECT_EQ(rgbAt(changed->image, 15, 15), 0xff0000u);
    without.reset(); // frames hold the pool's buffers
    changed.reset();

    // A new client takes the lowest free place: connect until one has the maker's.
    std::vector<runtime::CHandle<xcb_connection_t, xcb_disconnect>> fillers;
    while (fillers.empty() || xcb_get_setup(fillers.back().get())->resource_id_base != makerBase) {
        ASSERT_LT(fillers.size(), 64u) << "no client took the maker's place";
        fillers.emplace_back(xcb_connect(nullptr, nullptr));
        ASSERT_EQ(xcb_connection_has_error(fillers.back().get()), 0);
    }
    const auto crosshair = connection.reply(xcb_xfixes_get_cursor_image_reply,
                                            xcb_xfixes_get_cursor_image(xcb), "XFixesGetCursorImage");
    const PixelRect drawnAgain{150 - crosshair->xhot, 100 - crosshair->yhot, crosshair->width,
                               crosshair->height};
    ASSERT_TRUE(clock_.waitForSleepers(1));
    clock_.advance(frameInterval);
    const auto with = recorder_->next();
    ASSERT_TRUE(with) << "the readable cursor made no frame";
    EXPECT_TRUE(covers(with->changed, drawnAgain));
    expectDrawnAt(with->image, *crosshair, 150, 100);
}

TEST(ScreenCaptureSourceTest, ADisplayOutsideTheScreenCannotBeCaptured) {
    auto display = x11::testing::TestDisplay::open();
    runtime::testing::FakeClock clock;
    ScreenCaptureConfiguration configuration;
    configuration.source = {0, 0, 70000, 100};
    auto recorder = std::make_shared<Recorder>();
    EXPECT_THROW(ScreenCaptureSource::system()->makeStream(configuration, runtime::SerialQueue("test"),
                                                           recorder, clock),
                 ScreenCaptureError);
}

} // namespace
} // namespace orvant::capture
