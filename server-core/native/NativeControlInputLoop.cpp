/*
 * Reads control frames from one session's channel and acts on them in turn within a single
 * coroutine, which alone touches the sequence number and the view-only flag. A frame first passes
 * the sequence check, then its type picks the handler: pointer, keyboard and scroll events go to
 * the injector, clipboard and file messages to NativeClipboardSync, restart requests to a detached
 * thread. The clipboard watcher runs as a task beside the loop and shares one tracker with the
 * clipboard and file handlers. On the way out the watcher is cancelled and the injector releases
 * its keys before a failure is rethrown.
 */
#include "server-core/native/NativeControlInputLoop.h"

#include "platform/log/Logger.h"
#include "platform/runtime/Task.h"
#include "protocol/SessionStateError.h"
#include "security/WhiteSpace.h"
#include "server-core/native/NativeClipboardSync.h"
#include "server-core/native/ServerClipboardTracker.h"
#include "server-core/power/AuthRestartManager.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace orvant {

namespace {

const Logger log("local.orvant.server", "Session");

using Type = ControlMessageType;

std::optional<nlohmann::json> jsonObject(const Bytes& payload) {
    // The last argument turns exceptions off: malformed text gives a discarded value, so it ends
    // as nullopt just as a JSON array or number does.
    nlohmann::json parsed = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

struct RestartRequest {
    std::optional<std::string> username;
    std::string password;
    // Stays true when the viewer leaves the field out or sends something other than a boolean.
    bool reopenWindows = true;
};

// A string password is the one requirement. The other fields fall back to their defaults when
// missing or of the wrong type: {"password":"x","reopenWindows":"no"} still gives a request, with
// reopenWindows true and no user name.
std::optional<RestartRequest> restartRequest(const Bytes& payload) {
    std::optional<nlohmann::json> object = jsonObject(payload);
    if (!object)
        return std::nullopt;
    auto password = object->find("password");
    if (password == object->end() || !password->is_string())
        return std::nullopt;
    RestartRequest request;
    request.password = password->get<std::string>();
    if (auto username = object->find("username"); username != object->end() && username->is_string())
        request.username = std::string(trimmingWhiteSpace(username->get<std::string>()));
    if (auto reopen = object->find("reopenWindows"); reopen != object->end() && reopen->is_boolean())
        request.reopenWindows = reopen->get<bool>();
    return request;
}

// The viewer's user name only reaches the log as a local account's name, so it cannot forge log lines.
std::string loggedUserName(const std::optional<std::string>& username) {
    if (!username)
        return "current";
    if (username->empty() || isLocalAccountName(*username))
        return *username;
    return "(no local account)";
}

// The request is logged before the performer is checked, so one made on a host without restart
// leaves a trace too. The password is kept out of that line.
void restart(const RestartPerformer& performer, RestartRequest request) {
    log.info("Session authRestart requested for user {}, reopenWindows={}", loggedUserName(request.username),
             request.reopenWindows);
    if (!performer) {
        log.error("authRestart failed: restart is not available on this host");
        return;
    }
    // A name of nothing but spaces is trimmed to an empty one; from here it counts as no name, and
    // the performer gets nullopt for both.
    if (request.username && request.username->empty())
        request.username.reset();
    // Never awaited: a slow restart must not hold up input.
    std::thread([performer, request = std::move(request)] {
        // The thread has its own copies of the performer and the request, so it may outlive the
        // loop. An exception that left its function would end the whole process, hence the handler
        // inside it.
        try {
            std::string text = performer(request.username, request.password, request.reopenWindows);
            log.info("authRestart executed successfully: {}", text);
        } catch (const std::exception& error) {
            log.error("authRestart failed: {}", error.what());
        }
    }).detach();
}

class Loop {
public:
    explicit Loop(NativeInputSession session)
        : session_(std::move(session))
        , lastSequence_(session_.startingSequence) {}

    boost::asio::awaitable<void> run(std::stop_token token) {
        std::optional<runtime::Task> watcher;
        if (session_.pasteboard) {
            // bind_front stores copies: the shared pointers keep channel, pasteboard and tracker
            // alive for the watcher, while std::ref passes the clock itself, which must outlive
            // the task.
            runtime::Task::Body watch =
                std::bind_front(&NativeClipboardSync::watch, session_.channel, session_.pasteboard, tracker_,
                                std::ref(*session_.clock));
            watcher = runtime::Task::spawn(co_await boost::asio::this_coro::executor, std::move(watch));
        }
        // Kept until the cleanup below has run, so a stop and a failure leave by the same path.
        std::exception_ptr failure;
        try {
            while (!token.stop_requested()) {
                ControlFrame frame = co_await session_.channel->receive(token);
                if (accept(frame))
                    co_await act(std::move(frame));
            }
        } catch (const runtime::CancellationError&) {
            // A cancellation after a stop is the normal ending. Without a stop it came from
            // somewhere else and is passed on as a failure.
            if (!token.stop_requested())
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (watcher)
            watcher->cancel();
        // No frame is handled after this point, so nothing from the viewer can press a key again
        // behind the release.
        session_.injector->releaseAll();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    // The sequence rule: only newer numbers count, whatever the frame is and whether anything acts on it.
    bool accept(const ControlFrame& frame) {
        const std::uint32_t received = frame.header().sequence;
        // Equal counts as old, and gaps are allowed: with 7 as the last number, 7 and 5 are
        // dropped, 9 is taken, and an 8 that comes after it is dropped.
        if (received <= lastSequence_) {
            log.error("Ignoring out-of-order or duplicate control frame (seq {}): {}", received,
                      SessionStateError::replayedSequence(received, lastSequence_).what());
            return false;
        }
        lastSequence_ = received;
        return true;
    }

    void activity() { session_.power->declareActivity(NativeControlInputLoop::activityReason); }

    // Keeps an injector's exception from ending the loop. Decoding happens in act(), before this
    // guard, so a payload that cannot be decoded does end it.
    template <class Inject> void inject(Inject injectEvent) {
        try {
            injectEvent();
        } catch (const std::exception& error) {
            log.error("Input event was ignored without stopping video: {}", error.what());
        }
    }

    boost::asio::awaitable<void> act(ControlFrame frame) {
        std::optional<Type> type = controlMessageTypeFromRawValue(frame.header().type);
        if (!type)
            co_return;
        switch (*type) {
        case Type::requestKeyFrame:
            session_.streaming->requestKeyFrame();
            break;
        case Type::inputPointer:
            // Checked before the decode and before activity(): in view-only mode even a malformed
            // payload is passed over, and the frame does not count as user activity.
            if (viewOnly_)
                break;
            activity();
            injectPointer(PointerInputEvent::decodeTLV(frame.payload()));
            break;
        case Type::inputKeyboard:
            if (viewOnly_)
                break;
            activity();
            injectKeyboard(KeyboardInputEvent::decodeTLV(frame.payload()));
            break;
        case Type::inputScroll:
            if (viewOnly_)
                break;
            activity();
            injectScroll(ScrollInputEvent::decodeTLV(frame.payload()));
            break;
        case Type::clipboardData:
            if (viewOnly_)
                break;
            activity();
            // Awaited, so the next frame is not read until this one is done. The frame is a
            // by-value parameter of this coroutine and keeps the payload valid meanwhile.
            co_await clipboard(frame.payload());
            break;
        case Type::fileTransfer:
            if (viewOnly_)
                break;
            activity();
            co_await file(frame.payload());
            break;
        case Type::authRestart:
            activity();
            if (std::optional<RestartRequest> request = restartRequest(frame.payload()))
                restart(session_.restart, std::move(*request));
            break;
        // Handled in view-only mode too; otherwise the viewer could not switch its input back on.
        case Type::setViewOnly:
            activity();
            setViewOnly(frame.payload());
            break;
        default:
            break;
        }
    }

    void injectPointer(PointerInputEvent event) {
        inject([&] { session_.injector->inject(event, session_.displayID); });
    }
    void injectKeyboard(KeyboardInputEvent event) {
        inject([&] { session_.injector->inject(event, event.characters); });
    }
    void injectScroll(ScrollInputEvent event) {
        inject([&] { session_.injector->inject(event); });
    }

    // A payload that cannot be decoded is dropped here and in file(), where one for the pointer
    // would end the loop. Errors from applying a decoded message are not caught.
    boost::asio::awaitable<void> clipboard(const Bytes& payload) {
        std::optional<ClipboardMessage> message;
        try {
            message = ClipboardMessage::decodeTLV(payload);
        } catch (const std::exception&) {
        }
        if (message && session_.pasteboard)
            co_await NativeClipboardSync::applyIncoming(std::move(*message), session_.pasteboard, tracker_);
    }

    boost::asio::awaitable<void> file(const Bytes& payload) {
        std::optional<FileTransferMessage> message;
        try {
            message = FileTransferMessage::decodeTLV(payload);
        } catch (const std::exception&) {
        }
        if (!message)
            co_return;
        const auto sinceEpoch = session_.clock->wallNow().time_since_epoch();
        // Whole seconds, with the fraction cut off: 1500 ms after the epoch gives 1.
        const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
        co_await NativeClipboardSync::receiveFile(std::move(*message), *session_.files, session_.pasteboard,
                                                  tracker_, seconds);
    }

    // Anything but an object with a boolean "viewOnly" leaves the mode as it was. A change applies
    // from the next frame on.
    void setViewOnly(const Bytes& payload) {
        std::optional<nlohmann::json> object = jsonObject(payload);
        if (!object)
            return;
        auto value = object->find("viewOnly");
        if (value == object->end() || !value->is_boolean())
            return;
        viewOnly_ = value->get<bool>();
        log.info("Session setViewOnly updated to {}", viewOnly_);
    }

    // Must stay declared before lastSequence_, whose initialiser reads it: members are built in
    // declaration order.
    NativeInputSession session_;
    std::uint32_t lastSequence_;
    bool viewOnly_ = false;
    std::shared_ptr<ServerClipboardTracker> tracker_ = std::make_shared<ServerClipboardTracker>();
};

// Holds the loop by value, so it stays alive in this coroutine's frame while run() is suspended.
asio::awaitable<void> runLoop(std::shared_ptr<Loop> loop, std::stop_token token) {
    co_await loop->run(token);
}

} // namespace

boost::asio::awaitable<void> NativeControlInputLoop::run(NativeInputSession session, std::stop_token token) {
    auto loop = std::make_shared<Loop>(std::move(session));
    co_await runLoop(loop, token);
}

} // namespace orvant
