#pragma once

#include "platform/runtime/CHandle.h"
#include "platform/runtime/SerialQueue.h"
#include "platform/x11/X11Error.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

using Display = struct _XDisplay;

namespace orvant::x11 {

// A reply or event as xcb hands it out: malloc'd, freed with free().
template <class T> using X11Reply = runtime::MallocHandle<T>;
using X11Event = std::shared_ptr<const xcb_generic_event_t>;

// The event code without the "sent by SendEvent" bit; 0 is an error, 1 never arrives here.
inline std::uint8_t eventCode(const xcb_generic_event_t& event) {
    return event.response_type & 0x7f;
}

struct X11Extension {
    std::uint8_t majorOpcode = 0;
    std::uint8_t firstEvent = 0;
    std::uint8_t firstError = 0;
};

// The process's one reaction to losing the X display, set once by the program (none: the loss is only
// logged). It runs once, on whichever thread noticed first: an Xlib call that met the broken connection, or
// a connection's reader that saw it end. Nothing here ends the process: Xlib's own handlers, which call
// exit() from whatever thread and again from the destructors exit() runs, are replaced.
void onDisplayLost(std::function<void()> reaction);
// Whether a connection to the display (empty: $DISPLAY) can be made now; when it cannot, the loss is
// reported as above.
bool confirmDisplay(std::string displayName = {});
// An xcb connection to the display (empty: $DISPLAY), never null (check xcb_connection_has_error). Every X
// connection of the process is opened through this or X11Connection::open: libXau names the authority file
// in a static buffer when XAUTHORITY is unset, so two connections opened at once could read each other's
// half-written name.
xcb_connection_t* connectXcb(const std::string& displayName);

// Keeps a handler registered; destroying it (or reset()) unregisters. A handler already running may
// finish after that, so it must hold what it uses (a weak or shared pointer), not borrow it.
class X11Subscription {
public:
    struct Subscriber;

    X11Subscription() = default;
    explicit X11Subscription(std::shared_ptr<Subscriber> subscriber)
        : subscriber_(std::move(subscriber)) {}
    X11Subscription(X11Subscription&&) noexcept = default;
    X11Subscription& operator=(X11Subscription&& other) noexcept;
    ~X11Subscription();

    void reset();

private:
    std::shared_ptr<Subscriber> subscriber_;
};

// One role's connection to the X display (input, capture, cursor, displays, power each open their own,
// so one role's round trips never queue behind another's). Requests go through xcb from any thread; the
// same connection is reachable through Xlib for the few calls xcb lacks. One reader thread takes every
// event and asynchronous error off the connection and hands it to the subscribers, each on the serial
// context it chose, in arrival order. Destruction stops the reader and closes the connection.
class X11Connection {
public:
    using Handler = std::function<void(const X11Event&)>;
    using Dispatch = std::function<void(std::function<void()>)>;

    // `displayName` empty: $DISPLAY. Throws X11Error (noDisplay, connectionFailed).
    static std::shared_ptr<X11Connection> open(std::string role, std::string displayName = {});

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    const std::string& role() const { return role_; }
    // The display as named when it was opened ($DISPLAY unless given).
    const std::string& displayName() const { return displayName_; }
    xcb_connection_t* xcb() const { return xcb_; }
    Display* xlib() const { return display_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }

    // False once the server closed the connection or the connection broke.
    bool isUsable() const;
    void flush() const;

    // The extension's opcode and first event, or none when the display lacks it. Answered by xcb's own
    // cache after the first question.
    std::optional<X11Extension> extension(xcb_extension_t& id) const;
    // Interned atoms, cached for the connection's life.
    xcb_atom_t atom(std::string_view name);

    // Waits for the reply of `cookie`; throws X11Error::requestFailed naming `request` on an X error and
    // connectionLost when the connection broke.
    template <class ReplyFunction, class Cookie>
    auto reply(ReplyFunction function, Cookie cookie, std::string_view request) const {
        xcb_generic_error_t* error = nullptr;
        auto* raw = function(xcb_, cookie, &error);
        using Reply = std::remove_pointer_t<decltype(raw)>;
        X11Reply<Reply> result(raw);
        throwOnError(X11Reply<xcb_generic_error_t>(error), request);
        if (!result) {
            throw X11Error::connectionLost();
        }
        return result;
    }
    // Waits for a checked request without a reply.
    void check(xcb_void_cookie_t cookie, std::string_view request) const;

    X11Subscription subscribe(const runtime::SerialQueue& queue, Handler handler);
    X11Subscription subscribe(Dispatch dispatch, Handler handler);

private:
    X11Connection(std::string role, std::string displayName, Display* display);
    void readEvents();
    void deliver(const X11Event& event);
    void throwOnError(X11Reply<xcb_generic_error_t> error, std::string_view request) const;

    std::string role_;
    std::string displayName_;
    Display* display_;
    xcb_connection_t* xcb_;
    const xcb_screen_t* screen_;
    // An unmapped window of our own: the reader is woken for shutdown by an event sent to it.
    xcb_window_t wakeWindow_ = XCB_NONE;
    xcb_atom_t wakeAtom_ = XCB_NONE;

    std::mutex lock_; // guards subscribers_ and atoms_
    std::vector<std::shared_ptr<X11Subscription::Subscriber>> subscribers_;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::thread reader_;
};

} // namespace orvant::x11
