/*
 * Finds out what a display allows by trying it on a private connection. Both requests are sent
 * before either reply is awaited, which saves a round trip, and any failure leaves its flag at
 * false.
 */
#include "platform/x11/DisplayAccess.h"
#include "platform/x11/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvant::x11 {

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

} // namespace

DisplayAccess probeDisplayAccess(const std::string& displayName) {
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(connectXcb(displayName));
    DisplayAccess access;
    // xcb reports an unreachable display through an error state on the connection object, which
    // still has to be disconnected; the unique_ptr sees to that on every return.
    if (!connection || xcb_connection_has_error(connection.get())) {
        return access;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (!screen) {
        return access;
    }

    constexpr const char* xtest = "XTEST";
    auto extensionCookie = xcb_query_extension(connection.get(), static_cast<std::uint16_t>(std::strlen(xtest)), xtest);
    // One pixel is enough to learn whether the server lets this client read the root window.
    auto imageCookie = xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1,
                                     ~std::uint32_t{0});
    if (auto* extension = xcb_query_extension_reply(connection.get(), extensionCookie, nullptr)) {
        access.canInjectInput = extension->present != 0;
        std::free(extension);
    }
    xcb_generic_error_t* error = nullptr;
    if (auto* image = xcb_get_image_reply(connection.get(), imageCookie, &error)) {
        access.canReadScreen = true;
        std::free(image);
    }
    std::free(error);
    return access;
}

} // namespace orvant::x11
