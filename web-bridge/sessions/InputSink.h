#pragma once

#include "protocol/KeyboardInputEvent.h"
#include "protocol/PointerInputEvent.h"
#include "protocol/ScrollInputEvent.h"
#include "web-bridge/sessions/BrowserInput.h"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

namespace asio = boost::asio;

// Why an event did not reach the desktop; none when it did or a filter let it go.
using InjectionFailure = std::optional<std::string>;

// Where a browser's input goes next, as the host's own events: the filters of a session's chain, and the
// desktop's injector at its end. Events are taken by value, as they outlive the caller's frame.
class InputSink {
public:
    virtual ~InputSink() = default;

    virtual asio::awaitable<InjectionFailure> pointer(PointerInputEvent event, std::uint32_t displayID) = 0;
    // `text`, when given, takes the place of the event's own characters on key-down.
    virtual asio::awaitable<InjectionFailure> keyboard(KeyboardInputEvent event, std::optional<std::string> text) = 0;
    virtual asio::awaitable<InjectionFailure> scroll(ScrollInputEvent event) = 0;
    // Each key down and up in turn; a character that cannot be typed is left out.
    virtual asio::awaitable<InjectionFailure> type(std::vector<BrowserInput::TypedKey> keys) = 0;
    // Lets go of everything the desktop holds, whoever pressed it.
    virtual asio::awaitable<InjectionFailure> releaseAll() = 0;
};

} // namespace orvant
