#pragma once

#include "input/InputInjector.h"
#include "platform/runtime/Clock.h"
#include "server-core/clipboard/Pasteboard.h"
#include "server-core/native/ReceivedFileStore.h"
#include "server-core/native/ServerStreamingSession.h"
#include "server-core/power/SessionPowerEvents.h"
#include "session/ControlFrameIO.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace orvant {

// Restarts the machine for a viewer; blocks while it works, returns the text to log or throws.
using RestartPerformer = std::function<std::string(const std::optional<std::string>& username,
                                                   const std::string& password, bool reopenWindows)>;

// Everything one streaming session's control frames act on.
struct NativeInputSession {
    std::shared_ptr<ControlFrameIO> channel;
    InputInjector* injector = nullptr;
    std::shared_ptr<ServerStreamingSession> streaming;
    SessionPowerEvents* power = nullptr;
    // Empty: restart requests are logged and dropped.
    RestartPerformer restart;
    // None: the clipboard is not followed and files only saved.
    std::shared_ptr<Pasteboard> pasteboard;
    ReceivedFileStore* files = nullptr;
    runtime::Clock* clock = nullptr;
    std::uint32_t displayID = 0;
    // The handshake's last viewer sequence number: every frame must be newer.
    std::uint32_t startingSequence = 0;
};

// The control frames of a streaming native session, one at a time: input into the display, key-frame
// requests, clipboard and files, restart and view-only requests; and the session's clipboard watcher
// beside it. Returns normally only when `token` stops; throws when the channel fails or a pointer,
// keyboard or scroll payload cannot be decoded. However it ends, the watcher stops and every key and button the viewer still holds is released.
namespace NativeControlInputLoop {

inline constexpr const char* activityReason = "Remote User Activity";

boost::asio::awaitable<void> run(NativeInputSession session, std::stop_token token);

} // namespace NativeControlInputLoop

} // namespace orvant
