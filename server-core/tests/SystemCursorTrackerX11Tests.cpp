#include "platform/runtime/CHandle.h"
#include "platform/x11/testing/TestDisplay.h"
#include "server-core/display/SystemCursorTracker.h"
#include "server-core/tests/CursorImages.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <xcb/render.h>
#include <xcb/xfixes.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using x11::X11Connection;

// The ARGB32 picture format of the display.
xcb_render_pictformat_t argbFormat(const X11Connection& connection) {
    auto formats = connection.reply(xcb_render_query_pict_formats_reply,
                                    xcb_render_query_pict_formats(connection.xcb()), "RenderQueryPictFormats");
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        const auto& format = *it.data;
        if (format.type == XCB_RENDER_PICT_TYPE_DIRECT && format.depth == 32 && format.direct.alpha_shift == 24 &&
            format.direct.red_shift == 16 && format.direct.green_shift == 8 && format.direct.blue_shift == 0) {
            return format.id;
        }
    }
    throw std::runtime_error("the display has no ARGB32 picture format");
}

// A cursor made from premultiplied ARGB pixels, named like a theme cursor when `name` is given.
xcb_cursor_t makeCursor(const X11Connection& connection, const std::vector<std::uint32_t>& pixels,
                        std::uint16_t size, std::uint16_t hotX, std::uint16_t hotY, const std::string& name) {
    xcb_connection_t* xcb = connection.xcb();
    const xcb_pixmap_t pixmap = xcb_generate_id(xcb);
    xcb_create_pixmap(xcb, 32, pixmap, connection.root(), size, size);
    const xcb_gcontext_t gc = xcb_generate_id(xcb);
    xcb_create_gc(xcb, gc, pixmap, 0, nullptr);
    xcb_put_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, size, size, 0, 0, 0, 32,
                  static_cast<std::uint32_t>(pixels.size() * 4), reinterpret_cast<const std::uint8_t*>(pixels.data()));
    const xcb_render_picture_t picture = xcb_generate_id(xcb);
    xcb_render_create_picture(xcb, picture, pixmap, argbFormat(connection), 0, nullptr);
    const xcb_cursor_t cursor = xcb_generate_id(xcb);
    connection.check(xcb_render_create_cursor_checked(xcb, cursor, picture, hotX, hotY), "RenderCreateCursor");
    if (!name.empty()) {
        xcb_xfixes_set_cursor_name(xcb, cursor, static_cast<std::uint16_t>(name.size()), name.data());
    }
    xcb_render_free_picture(xcb, picture);
    xcb_free_gc(xcb, gc);
    xcb_free_pixmap(xcb, pixmap);
    return cursor;
}

// Moves the pointer to a point of the root window.
void movePointer(const X11Connection& connection, std::int16_t x, std::int16_t y) {
    xcb_warp_pointer(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0, x, y);
    connection.flush();
}

// The tracker hears of a cursor change from the server's notification on its own connection; nothing to
// inject a clock into, so the wait is a bounded poll.
std::optional<CursorSnapshot> nextSnapshot(SystemCursorTracker& tracker) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto snapshot = tracker.checkCursorUpdate()) {
            return snapshot;
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

TEST(SystemCursorTrackerX11, FollowsTheCursorOfTheWindowUnderThePointer) {
    auto display = x11::testing::TestDisplay::open();
    X11Connection& connection = display.connection();
    auto window = display.createWindow({100, 100, 200, 200});
    movePointer(connection, 10, 10);

    SystemCursorTracker tracker(cursor::CursorSource::system());
    auto first = tracker.checkCursorUpdate();
    ASSERT_TRUE(first);
    EXPECT_FALSE(tracker.checkCursorUpdate());

    // Both extensions answer a client only once it told them its version.
    connection.reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(connection.xcb(), 6, 0),
                     "XFixesQueryVersion");
    connection.reply(xcb_render_query_version_reply, xcb_render_query_version(connection.xcb(), 0, 11),
                     "RenderQueryVersion");

    struct Case {
        std::uint16_t size;
        std::uint16_t hotX;
        std::uint16_t hotY;
        const char* name;
        const char* style;
    };
    const Case cases[] = {
        {24, 8, 5, "hand2", "pointer"}, // the theme name decides
        {16, 12, 11, "", "text"},       // no name: size and hot spot decide
    };
    std::int32_t lastSeed = first->seed;
    for (const Case& c : cases) {
        const xcb_cursor_t cursor =
            makeCursor(connection, testing::gradientPixels(c.size, c.size), c.size, c.hotX, c.hotY, c.name);
        xcb_change_window_attributes(connection.xcb(), window->id(), XCB_CW_CURSOR, &cursor);
        movePointer(connection, 150, 150);

        auto snapshot = nextSnapshot(tracker);
        ASSERT_TRUE(snapshot) << c.name;
        EXPECT_NE(snapshot->seed, lastSeed);
        lastSeed = snapshot->seed;
        EXPECT_EQ(snapshot->style, c.style);
        EXPECT_EQ(snapshot->width, c.size);
        EXPECT_EQ(snapshot->height, c.size);
        EXPECT_EQ(snapshot->hotX, c.hotX);
        EXPECT_EQ(snapshot->hotY, c.hotY);
        auto image = testing::imageOf(*snapshot);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, c.size);
        ASSERT_EQ(image->height, c.size);
        for (std::uint32_t y = 0; y < c.size; ++y) {
            for (std::uint32_t x = 0; x < c.size; ++x) {
                const auto* pixel = &image->rgba[4 * (y * c.size + x)];
                ASSERT_EQ((std::array{pixel[0], pixel[1], pixel[2], pixel[3]}), testing::gradientRGBA(x, y))
                    << c.name << " " << x << "," << y;
            }
        }
        EXPECT_FALSE(tracker.checkCursorUpdate());
        // Back to the root's cursor before the next one.
        movePointer(connection, 10, 10);
        ASSERT_TRUE(nextSnapshot(tracker));
        lastSeed = tracker.currentSnapshot(false)->seed;
        xcb_free_cursor(connection.xcb(), cursor);
    }
}

// The X server refuses every read of a cursor whose client has gone until another client takes that
// client's place; the tracker must then report the cursor, not keep the fallback it gave meanwhile.
TEST(SystemCursorTrackerX11, ACursorWhoseClientHasGoneIsReportedOnceTheServerLetsItBeRead) {
    auto display = x11::testing::TestDisplay::open();
    X11Connection& connection = display.connection();
    auto window = display.createWindow({100, 100, 200, 200});
    movePointer(connection, 10, 10);
    SystemCursorTracker tracker(cursor::CursorSource::system());
    ASSERT_TRUE(tracker.checkCursorUpdate());

    constexpr std::uint16_t size = 24;
    std::uint32_t makerBase = 0;
    xcb_window_t makerWindow = XCB_NONE;
    {
        auto maker = X11Connection::open("cursor maker");
        xcb_connection_t* xcb = maker->xcb();
        maker->reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(xcb, 6, 0), "XFixesQueryVersion");
        maker->reply(xcb_render_query_version_reply, xcb_render_query_version(xcb, 0, 11), "RenderQueryVersion");
        const xcb_cursor_t cursor = makeCursor(*maker, testing::gradientPixels(size, size), size, 3, 4, "");
        maker->check(xcb_change_window_attributes_checked(xcb, window->id(), XCB_CW_CURSOR, &cursor),
                     "ChangeWindowAttributes");
        xcb_free_cursor(xcb, cursor);
        makerWindow = xcb_generate_id(xcb);
        maker->check(xcb_create_window_checked(xcb, XCB_COPY_FROM_PARENT, makerWindow, maker->root(), 0, 0, 1, 1, 0,
                                               XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr),
                     "CreateWindow");
        makerBase = xcb_get_setup(xcb)->resource_id_base;
    }
    // The maker is gone once the server has destroyed its window.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (bool gone = false; !gone;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the maker's window outlived it";
        try {
            connection.reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(connection.xcb(), makerWindow),
                             "GetWindowAttributes");
            std::this_thread::sleep_for(1ms);
        } catch (const x11::X11Error&) {
            gone = true;
        }
    }

    // The window's cursor shows; reading it is refused, unless some client took the maker's place already.
    movePointer(connection, 150, 150);
    auto shown = nextSnapshot(tracker);
    ASSERT_TRUE(shown);
    std::vector<runtime::CHandle<xcb_connection_t, xcb_disconnect>> fillers;
    if (shown->width == 0) {
        EXPECT_EQ(shown->style, "default");
        // A new client takes the lowest free place: connect until one has the maker's.
        while (fillers.empty() || xcb_get_setup(fillers.back().get())->resource_id_base != makerBase) {
            ASSERT_LT(fillers.size(), 64u) << "no client took the maker's place";
            fillers.emplace_back(xcb_connect(nullptr, nullptr));
            ASSERT_EQ(xcb_connection_has_error(fillers.back().get()), 0);
        }
        auto readable = nextSnapshot(tracker);
        ASSERT_TRUE(readable) << "the refused read was not tried again";
        EXPECT_EQ(readable->seed, shown->seed);
        shown = readable;
    }
    EXPECT_EQ(shown->width, size);
    EXPECT_EQ(shown->hotX, 3);
    EXPECT_EQ(shown->hotY, 4);
    EXPECT_FALSE(shown->dataUrl.empty());
    movePointer(connection, 10, 10);
}

} // namespace
} // namespace orvant
