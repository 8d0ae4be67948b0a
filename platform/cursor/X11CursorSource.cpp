#include "platform/cursor/CursorSource.h"
#include "platform/log/Logger.h"
#include "platform/x11/X11Connection.h"

#include <atomic>
#include <xcb/xfixes.h>

namespace orvant::cursor {
namespace {

constexpr Logger logger("local.orvant.platform", "Cursor");

// XFixes: the serial from cursor-change events, the image and name on request.
class X11CursorSource final : public CursorSource {
public:
    static std::shared_ptr<X11CursorSource> open() {
        auto connection = x11::X11Connection::open("cursor");
        auto extension = connection->extension(xcb_xfixes_id);
        if (!extension) {
            return nullptr;
        }
        // XFixes answers only clients that told it their version; names need 2.0.
        auto version = connection->reply(xcb_xfixes_query_version_reply,
                                         xcb_xfixes_query_version(connection->xcb(), 6, 0), "XFixesQueryVersion");
        if (version->major_version < 2) {
            return nullptr;
        }
        return std::shared_ptr<X11CursorSource>(new X11CursorSource(std::move(connection), extension->firstEvent));
    }

    std::uint32_t serial() override { return serial_->load(); }

    std::optional<CursorImage> readImage() override {
        try {
            auto reply = connection_->reply(xcb_xfixes_get_cursor_image_and_name_reply,
                                            xcb_xfixes_get_cursor_image_and_name(connection_->xcb()),
                                            "XFixesGetCursorImageAndName");
            const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(reply.get());
            const char* name = xcb_xfixes_get_cursor_image_and_name_name(reply.get());
            CursorImage image{reply->cursor_serial,
                               reply->width,
                               reply->height,
                               reply->xhot,
                               reply->yhot,
                               std::string(name, xcb_xfixes_get_cursor_image_and_name_name_length(reply.get())),
                               std::vector<std::uint32_t>(pixels, pixels + std::size_t{reply->width} * reply->height)};
            if (failing_.exchange(false)) {
                logger.info("the cursor can be read again");
            }
            return image;
        } catch (const x11::X11Error& error) {
            // Callers try again on every check, so only the first failure of a run is logged. The server
            // refuses the read (BadAccess) while the client that made the current cursor is gone.
            if (!failing_.exchange(true)) {
                logger.error("cannot read the cursor: {}", error.what());
            }
            return std::nullopt;
        }
    }

private:
    X11CursorSource(std::shared_ptr<x11::X11Connection> connection, std::uint8_t firstEvent)
        : connection_(std::move(connection)) {
        auto serial = serial_;
        const std::uint8_t cursorNotify = firstEvent + XCB_XFIXES_CURSOR_NOTIFY;
        x11::X11Connection::Handler remember = [serial, cursorNotify](const x11::X11Event& event) {
            if (x11::eventCode(*event) == cursorNotify) {
                serial->store(reinterpret_cast<const xcb_xfixes_cursor_notify_event_t&>(*event).cursor_serial);
            }
        };
        // A store needs no queue of its own: it runs on the reader thread.
        x11::X11Connection::Dispatch inPlace = [](std::function<void()> work) { work(); };
        subscription_ = connection_->subscribe(inPlace, remember);
        xcb_xfixes_select_cursor_input(connection_->xcb(), connection_->root(),
                                       XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        // The serial until the first change: a change reported meanwhile is newer and wins.
        if (auto current = readImage()) {
            std::uint32_t unset = 0;
            serial_->compare_exchange_strong(unset, current->serial);
        }
    }

    std::shared_ptr<x11::X11Connection> connection_;
    std::shared_ptr<std::atomic<std::uint32_t>> serial_ = std::make_shared<std::atomic<std::uint32_t>>(0);
    x11::X11Subscription subscription_;
    std::atomic<bool> failing_ = false;
};

} // namespace

std::shared_ptr<CursorSource> CursorSource::system() {
    try {
        if (auto source = X11CursorSource::open()) {
            return source;
        }
        logger.error("the X display cannot report cursor changes (XFixes 2 or newer is missing)");
    } catch (const x11::X11Error& error) {
        logger.error("no cursor tracking: {}", error.what());
    }
    return nullptr;
}

} // namespace orvant::cursor
