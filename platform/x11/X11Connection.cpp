/*
 * Runs an X connection shared by Xlib and xcb, with a reader thread that passes events to
 * subscribers. The constructor starts the reader last; readEvents waits in xcb, and deliver hands
 * each active subscriber a job through its own dispatch function. The destructor wakes the reader,
 * joins it and only then closes the display. A break noticed by the reader, by Xlib's handler or
 * by confirmDisplay ends in displayWentAway, which runs the registered reaction at most once per
 * process. lock_ guards the atom cache and the subscriber list.
 */
#include "platform/x11/X11Connection.h"

#include "platform/log/Logger.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace orvant::x11 {
namespace {

constexpr Logger logger("local.orvant.platform", "X11");

// Xlib's default handlers end the process on any error; errors here are reported, never fatal.
int logXlibError(Display*, XErrorEvent* event) {
    logger.error("Xlib request {} failed with error {}", static_cast<int>(event->request_code),
                 static_cast<int>(event->error_code));
    return 0;
}

std::mutex reactionLock;
std::function<void()> displayLostReaction; // guarded by reactionLock

void displayWentAway() {
    static std::atomic<bool> reported{false};
    // Several threads may meet the break together; exchange lets one through. A reaction
    // registered after that first report is not run.
    if (reported.exchange(true)) {
        return;
    }
    logger.error("the X display went away");
    std::function<void()> reaction;
    {
        // Copied under the lock but run outside it, so the reaction may itself call onDisplayLost
        // without a deadlock.
        std::lock_guard guard(reactionLock);
        reaction = displayLostReaction;
    }
    if (reaction) {
        reaction();
    }
}

// Xlib calls this on the broken connection and then the exit handler below; both return, and the call
// that met the break returns with nothing done, as do the later ones on that display.
int onXlibIOError(Display*) {
    displayWentAway();
    return 0;
}

void afterXlibIOError(Display*, void*) {}

// Serialises opening connections (see connectXcb).
std::mutex openingLock;

// XInitThreads must come before other Xlib calls, so open runs this before XOpenDisplay.
void prepareXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(logXlibError);
        XSetIOErrorHandler(onXlibIOError);
    });
}

} // namespace

void onDisplayLost(std::function<void()> reaction) {
    std::lock_guard guard(reactionLock);
    displayLostReaction = std::move(reaction);
}

xcb_connection_t* connectXcb(const std::string& displayName) {
    // A null name makes xcb fall back to $DISPLAY. The caller owns the result and must disconnect
    // it even when it is in an error state.
    std::lock_guard guard(openingLock);
    return xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
}

// Opens a throwaway connection to see whether the server still answers. A failure counts as the
// loss of the display and sets off the reaction, even if no open connection has noticed a break.
bool confirmDisplay(std::string displayName) {
    xcb_connection_t* probe = connectXcb(displayName);
    const bool reached = xcb_connection_has_error(probe) == 0;
    xcb_disconnect(probe);
    if (!reached) {
        displayWentAway();
    }
    return reached;
}

// Shared by the subscription, the connection's list and the jobs already queued, so a late job
// still finds it alive. active is atomic because reset and the jobs may run on different threads.
struct X11Subscription::Subscriber {
    X11Connection::Dispatch dispatch;
    X11Connection::Handler handler;
    std::atomic<bool> active{true};
};

X11Subscription& X11Subscription::operator=(X11Subscription&& other) noexcept {
    // Without this test a self-move would reset the subscription and lose it.
    if (this != &other) {
        reset();
        subscriber_ = std::move(other.subscriber_);
    }
    return *this;
}

X11Subscription::~X11Subscription() {
    reset();
}

void X11Subscription::reset() {
    if (subscriber_) {
        // Stops jobs that are queued but have not begun; a handler already running is not waited
        // for. The connection drops its list entry at the next delivery.
        subscriber_->active = false;
        subscriber_.reset();
    }
}

std::shared_ptr<X11Connection> X11Connection::open(std::string role, std::string displayName) {
    if (displayName.empty()) {
        const char* fromEnvironment = std::getenv("DISPLAY");
        if (fromEnvironment == nullptr || *fromEnvironment == '\0') {
            throw X11Error::noDisplay();
        }
        displayName = fromEnvironment;
    }
    prepareXlib();
    Display* display = nullptr;
    {
        std::lock_guard guard(openingLock);
        display = XOpenDisplay(displayName.c_str());
    }
    if (display == nullptr) {
        throw X11Error::connectionFailed(displayName);
    }
    return std::shared_ptr<X11Connection>(new X11Connection(std::move(role), std::move(displayName), display));
}

X11Connection::X11Connection(std::string role, std::string displayName, Display* display)
    : role_(std::move(role))
    , displayName_(std::move(displayName))
    , display_(display)
    , xcb_(XGetXCBConnection(display)) {
    // The reader takes events from xcb's queue, so ownership has to move there before any are
    // expected.
    XSetEventQueueOwner(display_, XCBOwnsEventQueue);
    XSetIOErrorExitHandler(display_, afterXlibIOError, nullptr);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(xcb_));
    // xcb offers the screens only as a list, so default screen 2 is reached in two steps. rem > 1
    // stops at the last screen instead of running past it.
    for (int skip = DefaultScreen(display_); skip > 0 && screens.rem > 1; --skip) {
        xcb_screen_next(&screens);
    }
    screen_ = screens.data;
    wakeAtom_ = atom("_ORVANT_READER_WAKE");
    wakeWindow_ = xcb_generate_id(xcb_);
    // Never mapped: the window only gives the destructor's wake message an address. It and the
    // atom must exist before the reader starts, since the reader compares events with both.
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, wakeWindow_, root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    flush();
    reader_ = std::thread([this] { readEvents(); });
}

X11Connection::~X11Connection() {
    // On a broken connection the reader has ended already, and nothing is sent: Xlib meets the break once
    // more in XCloseDisplay, which then only frees.
    if (isUsable()) {
        // An event without a mask goes to the window's creator: this connection's own reader.
        xcb_client_message_event_t wake{};
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.format = 32;
        wake.window = wakeWindow_;
        wake.type = wakeAtom_;
        xcb_send_event(xcb_, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
        flush();
    }
    // The reader still uses xcb_, so it has to end before the display is closed. The destructor
    // must not run on the reader thread, which cannot join itself.
    reader_.join();
    XCloseDisplay(display_);
}

bool X11Connection::isUsable() const {
    return xcb_connection_has_error(xcb_) == 0;
}

void X11Connection::flush() const {
    xcb_flush(xcb_);
}

// The first query for an extension waits for the server and later ones use xcb's cache. That data
// belongs to xcb, so it is copied out and not freed.
std::optional<X11Extension> X11Connection::extension(xcb_extension_t& id) const {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(xcb_, &id);
    if (data == nullptr || data->present == 0) {
        return std::nullopt;
    }
    return X11Extension{data->major_opcode, data->first_event, data->first_error};
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    std::string key(name);
    {
        std::lock_guard guard(lock_);
        if (auto found = atoms_.find(key); found != atoms_.end()) {
            return found->second;
        }
    }
    // The lock is not held during the round trip. Two threads may ask for the same name at once;
    // the server gives both the same atom, and emplace keeps the first entry.
    auto cookie = xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(key.size()), key.data());
    auto interned = reply(xcb_intern_atom_reply, cookie, "InternAtom");
    std::lock_guard guard(lock_);
    atoms_.emplace(std::move(key), interned->atom);
    return interned->atom;
}

void X11Connection::check(xcb_void_cookie_t cookie, std::string_view request) const {
    // Needs the cookie of a checked request. A null result can mean success or a broken
    // connection, so isUsable is asked afterwards.
    throwOnError(X11Reply<xcb_generic_error_t>(xcb_request_check(xcb_, cookie)), request);
    if (!isUsable()) {
        throw X11Error::connectionLost();
    }
}

void X11Connection::throwOnError(X11Reply<xcb_generic_error_t> error, std::string_view request) const {
    if (error) {
        throw X11Error::requestFailed(request, error->error_code);
    }
}

X11Subscription X11Connection::subscribe(const runtime::SerialQueue& queue, Handler handler) {
    Dispatch dispatch = [queue](std::function<void()> work) { queue.async(std::move(work)); };
    return subscribe(std::move(dispatch), std::move(handler));
}

X11Subscription X11Connection::subscribe(Dispatch dispatch, Handler handler) {
    auto subscriber = std::make_shared<X11Subscription::Subscriber>();
    subscriber->dispatch = std::move(dispatch);
    subscriber->handler = std::move(handler);
    std::lock_guard guard(lock_);
    subscribers_.push_back(subscriber);
    return X11Subscription(std::move(subscriber));
}

void X11Connection::readEvents() {
    while (xcb_generic_event_t* raw = xcb_wait_for_event(xcb_)) {
        // Owns the event from here on; it is freed once the last job that holds a copy is gone.
        X11Event event(raw, runtime::CRelease<std::free>{});
        if (eventCode(*event) == XCB_CLIENT_MESSAGE) {
            const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(raw);
            // The atom is the same on all connections to a server, so the window ties the message
            // to this one. Returning here skips the loss report after the loop.
            if (message.window == wakeWindow_ && message.type == wakeAtom_) {
                return;
            }
        }
        deliver(event);
    }
    logger.error("X connection of role {} ended with error {}", role_, xcb_connection_has_error(xcb_));
    displayWentAway();
}

void X11Connection::deliver(const X11Event& event) {
    std::vector<std::shared_ptr<X11Subscription::Subscriber>> receivers;
    {
        std::lock_guard guard(lock_);
        std::erase_if(subscribers_, [](const auto& subscriber) { return !subscriber->active; });
        // Dispatching from a copy without the lock lets a handler that runs at once subscribe or
        // intern an atom.
        receivers = subscribers_;
    }
    for (auto& subscriber : receivers) {
        auto job = [subscriber, event] {
            // Checked again when the job runs, since reset may have been called after the
            // dispatch.
            if (subscriber->active) {
                subscriber->handler(event);
            }
        };
        subscriber->dispatch(std::move(job));
    }
}

} // namespace orvant::x11
