/*
 * Keeps one process-wide X connection for display work, together with whether its server can
 * answer monitor requests. Callers get a copy that shares the connection, and a broken one is
 * replaced at the next call.
 */
#include "platform/display/X11DisplayLink.h"

#include "platform/log/Logger.h"

#include <mutex>
#include <xcb/randr.h>

namespace orvant::display {
namespace {

constexpr Logger logger("local.orvant.platform", "Displays");

X11DisplayLink connect() {
    X11DisplayLink link{x11::X11Connection::open("displays")};
    // Without RandR the link is still returned, with hasMonitors left false.
    if (!link.connection->extension(xcb_randr_id)) {
        return link;
    }
    // RandR answers requests of a version only after the client asked for it.
    auto version = link.connection->reply(xcb_randr_query_version_reply,
                                          xcb_randr_query_version(link.connection->xcb(), 1, 6),
                                          "RRQueryVersion");
    link.hasMonitors = version->major_version > 1 || version->minor_version >= 5;
    return link;
}

} // namespace

std::optional<X11DisplayLink> displaysLink() {
    static std::mutex lock;
    static std::optional<X11DisplayLink> link;
    std::lock_guard guard(lock);
    if (!link || !link->connection->isUsable()) {
        // Cleared first, so a failed connect leaves no link and the next call tries again.
        link.reset();
        try {
            link = connect();
        } catch (const x11::X11Error& error) {
            logger.debug("no display connection: {}", error.what());
        }
    }
    return link;
}

} // namespace orvant::display
