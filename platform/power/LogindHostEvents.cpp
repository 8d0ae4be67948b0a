/*
 * Turns D-Bus signals into host events and a lock state kept in the hub. The constructor connects,
 * picks a session, reads its starting state and subscribes, falling back to the screen saver
 * service when no session is found. From then on one reader thread uses both connections: it runs
 * sd-bus, which calls the C handlers, which pass to the object's methods and so to the hub. The
 * destructor has to stop that thread before the connections go.
 */
#include "platform/power/LogindHostEvents.h"

#include "platform/log/Logger.h"
#include "platform/power/PowerPlatformError.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

namespace orvant::power {
namespace {

constexpr Logger logger("local.orvant.server", "PowerAssertion");

// Frees the error and the reply together on every way out. Strings read from the reply point into
// it, so they have to be copied before this goes out of scope.
struct CallResult {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~CallResult() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
};

// Calls a manager method that answers with one object path. A failed call and an unreadable reply
// both give an empty string, which callers take as not found. The arguments go through C varargs,
// so their types have to fit the signature: a 32-bit unsigned for u, a C string for s.
template <class... Arguments>
std::string objectPathReply(sd_bus* bus, const char* method, const char* signature, Arguments... arguments) {
    CallResult call;
    const char* path = nullptr;
    if (sd_bus_call_method(bus, logindService, logindPath, logindManager, method, &call.error, &call.reply,
                           signature, arguments...) < 0 ||
        sd_bus_message_read(call.reply, "o", &path) < 0 || path == nullptr)
        return {};
    return path;
}

// Takes two calls: the user's object by user ID, then its Display property, a pair of session id
// and path. The path / stands for no display session and gives an empty result.
std::string userDisplaySession(sd_bus* bus) {
    const std::string user = objectPathReply(bus, "GetUser", "u", static_cast<std::uint32_t>(::getuid()));
    if (user.empty())
        return {};
    CallResult call;
    const char* id = nullptr;
    const char* path = nullptr;
    if (sd_bus_get_property(bus, logindService, user.c_str(), "org.freedesktop.login1.User", "Display",
                            &call.error, &call.reply, "(so)") < 0 ||
        sd_bus_message_read(call.reply, "(so)", &id, &path) < 0 || path == nullptr ||
        std::strcmp(path, "/") == 0)
        return {};
    return path;
}

// The session to watch: the configured or inherited id, this process's session, or the user's display
// session (a host started outside the graphical session, for example by a service manager).
std::string findSession(sd_bus* bus, const LogindSettings& settings) {
    std::string id = settings.sessionId;
    if (id.empty())
        if (const char* inherited = std::getenv("XDG_SESSION_ID"))
            id = inherited;
    // An id logind doesn't know is not final: the search goes on with the process ID, then the
    // user.
    if (!id.empty())
        if (auto path = objectPathReply(bus, "GetSession", "s", id.c_str()); !path.empty())
            return path;
    if (auto path = objectPathReply(bus, "GetSessionByPID", "u", static_cast<std::uint32_t>(::getpid()));
        !path.empty())
        return path;
    return userDisplaySession(bus);
}

// A failed read leaves the value at 0, so the property then counts as false.
bool booleanProperty(sd_bus* bus, const std::string& session, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int value = 0;
    sd_bus_get_property_trivial(bus, logindService, session.c_str(), logindSession, name, &error, 'b',
                                &value);
    sd_bus_error_free(&error);
    return value != 0;
}

// The handlers here get the object as the pointer given at subscription. A message without a
// readable boolean changes nothing, and returning 0 lets sd-bus go on with other handlers.
int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) >= 0)
        static_cast<LogindHostEvents*>(self)->prepareForSleep(sleeping != 0);
    return 0;
}

int onLock(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<LogindHostEvents*>(self)->lockSignal(true);
    return 0;
}

int onUnlock(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<LogindHostEvents*>(self)->lockSignal(false);
    return 0;
}

constexpr const char* screenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* screenSaverPath = "/org/freedesktop/ScreenSaver";

int onScreenSaverActiveChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    int active = 0;
    if (sd_bus_message_read(message, "b", &active) >= 0)
        static_cast<LogindHostEvents*>(self)->lockSignal(active != 0);
    return 0;
}

int onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    static_cast<LogindHostEvents*>(self)->sessionPropertiesChanged(message);
    return 0;
}

} // namespace

std::shared_ptr<HostEvents> HostEvents::system() {
    // Never destroyed: its reader thread may still post to the main queue while the process exits.
    static const auto* events =
        new std::shared_ptr<HostEvents>(std::make_shared<LogindHostEvents>(LogindSettings{}));
    return *events;
}

LogindHostEvents::LogindHostEvents(LogindSettings settings) {
    try {
        bus_ = openLogindBus(settings);
        sessionPath_ = findSession(bus_.get(), settings);
        if (!sessionPath_.empty()) {
            hub_.setScreenLocked(booleanProperty(bus_.get(), sessionPath_, "LockedHint"));
            sessionActive_ = booleanProperty(bus_.get(), sessionPath_, "Active");
        }
        subscribe();
    } catch (const PowerPlatformError& error) {
        logger.error("Host events unavailable: {}", error.description());
    }
    // Also reached when logind's bus could not be opened, as the path is then still empty.
    if (sessionPath_.empty())
        watchScreenSaver(settings);
    if (!bus_ && !screenSaverBus_)
        return;
    wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, so the connections are set up on this thread before the reader takes them
    // over.
    reader_ = std::jthread([this](std::stop_token stop) { readLoop(stop); });
}

void LogindHostEvents::watchScreenSaver(const LogindSettings& settings) {
    try {
        screenSaverBus_ = openSessionBus(settings);
    } catch (const PowerPlatformError& error) {
        logger.info("No login session and no session bus: lock events are off ({})", error.description());
        return;
    }
    logger.info("No login session found: the lock state comes from the screen saver service");
    const std::string rule = std::string("type='signal',sender='") + screenSaverService + "',interface='" +
                             screenSaverService + "',member='ActiveChanged'";
    // Subscribed before asking for the current state, so a change in between waits in the queue
    // instead of being lost.
    if (sd_bus_add_match(screenSaverBus_.get(), nullptr, rule.c_str(), onScreenSaverActiveChanged, this) < 0)
        logger.error("Could not subscribe to {}", rule);
    CallResult call;
    int active = 0;
    if (sd_bus_call_method(screenSaverBus_.get(), screenSaverService, screenSaverPath, screenSaverService,
                           "GetActive", &call.error, &call.reply, "") >= 0 &&
        sd_bus_message_read(call.reply, "b", &active) >= 0)
        hub_.setScreenLocked(active != 0);
}

LogindHostEvents::~LogindHostEvents() {
    // The write is needed because poll may be waiting with no time limit and a stop request alone
    // doesn't wake it. The join comes before the descriptor is closed and before the buses and the
    // hub are destroyed, as the thread uses them all.
    if (reader_.joinable()) {
        reader_.request_stop();
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeDescriptor_, &one, sizeof(one));
        reader_.join();
    }
    if (wakeDescriptor_ >= 0)
        ::close(wakeDescriptor_);
}

void LogindHostEvents::subscribe() {
    // The slots are floating: they live as long as the bus.
    const auto match = [this](const std::string& rule, sd_bus_message_handler_t handler) {
        if (sd_bus_add_match(bus_.get(), nullptr, rule.c_str(), handler, this) < 0)
            logger.error("Could not subscribe to {}", rule);
    };
    const std::string sender = std::string("type='signal',sender='") + logindService + "',";
    match(sender + "path='" + logindPath + "',interface='" + logindManager + "',member='PrepareForSleep'",
          onPrepareForSleep);
    // Sleep concerns the whole machine, so it is watched without a session; the matches below need
    // a session's path, which also keeps other sessions' signals out.
    if (sessionPath_.empty())
        return;
    const std::string session = sender + "path='" + sessionPath_ + "',";
    match(session + "interface='" + logindSession + "',member='Lock'", onLock);
    match(session + "interface='" + logindSession + "',member='Unlock'", onUnlock);
    match(session + "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='" +
              logindSession + "'",
          onPropertiesChanged);
}

void LogindHostEvents::prepareForSleep(bool sleeping) {
    hub_.publish(sleeping ? HostEvent::willSleep : HostEvent::didWake);
}

// The message holds an interface name, then an array of name and variant pairs. Each pair has to
// be read or skipped to its end before its container is left, or sd-bus refuses to leave it.
void LogindHostEvents::sessionPropertiesChanged(sd_bus_message* message) {
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 ||
        sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        int value = 0;
        const bool known = sd_bus_message_read(message, "s", &name) >= 0 && name != nullptr &&
                           (std::strcmp(name, "LockedHint") == 0 || std::strcmp(name, "Active") == 0);
        if (known && sd_bus_message_read(message, "v", "b", &value) >= 0) {
            if (name[0] == 'L') {
                hub_.setScreenLocked(value != 0);
            } else {
                // Only a change from inactive to active is published: starting inactive, the
                // values true, true, false, true give two events.
                if (value != 0 && !sessionActive_)
                    hub_.publish(HostEvent::sessionActive);
                sessionActive_ = value != 0;
            }
        } else {
            sd_bus_message_skip(message, "v");
        }
        sd_bus_message_exit_container(message);
    }
}

void LogindHostEvents::readLoop(std::stop_token stop) {
    std::vector<sd_bus*> buses;
    for (auto* bus : {bus_.get(), screenSaverBus_.get()})
        if (bus != nullptr)
            buses.push_back(bus);
    while (!stop.stop_requested()) {
        std::vector<pollfd> watched;
        int timeout = -1;
        for (sd_bus* bus : buses) {
            int processed = 0;
            // Handles queued messages until none is left. Polling earlier could sleep on messages
            // sd-bus has already read from the socket.
            while ((processed = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (processed < 0) {
                logger.error("Host events stopped: the bus failed ({})", std::strerror(-processed));
                return;
            }
            std::uint64_t timeoutMicroseconds = 0;
            if (sd_bus_get_timeout(bus, &timeoutMicroseconds) >= 0 && timeoutMicroseconds != UINT64_MAX)
                timeout = 1000; // sd-bus asked to be woken for a pending timeout; a coarse bound serves it
            watched.push_back({sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0});
        }
        // Never read back: it is written once, when the object is being destroyed.
        watched.push_back({wakeDescriptor_, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
            return;
    }
}

} // namespace orvant::power
