// Gives the root window of $DISPLAY a cursor of the X cursor font (the test desktop's window has none of
// its own, so the pointer over it shows this one) and prints, as one JSON line, the cursor the display
// then shows: {"width": W, "height": H, "xhot": X, "yhot": Y}.
//   orvant-e2e-root-cursor GLYPH   (a glyph number of the cursor font, e.g. 60 for the pointing hand)

#include "platform/runtime/CHandle.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T> using Reply = orvant::runtime::MallocHandle<T>;

int fail(const char* what) {
    std::fprintf(stderr, "orvant-e2e-root-cursor: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: orvant-e2e-root-cursor GLYPH");
    char* end = nullptr;
    const long glyph = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || glyph < 0 || glyph > 152 || glyph % 2 != 0) return fail("GLYPH is an even number of the cursor font");

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) return fail("no display");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const char* fontName = "cursor";
    const xcb_font_t font = xcb_generate_id(connection);
    xcb_open_font(connection, font, static_cast<std::uint16_t>(std::strlen(fontName)), fontName);
    const xcb_cursor_t cursor = xcb_generate_id(connection);
    const auto source = static_cast<std::uint16_t>(glyph);
    xcb_create_glyph_cursor(connection, cursor, font, font, source, static_cast<std::uint16_t>(source + 1), 0, 0, 0,
                            0xffff, 0xffff, 0xffff);
    const std::uint32_t value = cursor;
    xcb_change_window_attributes(connection, root, XCB_CW_CURSOR, &value);
    // The server refuses every read of a cursor whose client has gone (BadAccess), so this client's
    // resources stay with the display when it leaves, as an application showing its cursor stays.
    xcb_set_close_down_mode(connection, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    xcb_free_cursor(connection, cursor);
    xcb_close_font(connection, font);

    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
    if (!version) return fail("no XFIXES");
    Reply<xcb_xfixes_get_cursor_image_reply_t> image(
        xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr));
    if (!image) return fail("the shown cursor could not be read");
    std::printf("{\"width\": %u, \"height\": %u, \"xhot\": %u, \"yhot\": %u}\n", image->width, image->height, image->xhot,
                image->yhot);
    std::fflush(stdout);
    xcb_disconnect(connection);
    return 0;
}
