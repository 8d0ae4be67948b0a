/*
 * Defines the one exception type for X failures; its factories pair each case, which callers can
 * branch on, with its message.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string_view>

namespace orvant::x11 {

// requestFailed reports an error on one request; connectionLost means no further reply can come.
enum class X11ErrorCase { noDisplay, connectionFailed, connectionLost, requestFailed, extensionMissing };

class X11Error : public OrvantError<X11Error, X11ErrorCase> {
public:
    static X11Error noDisplay();
    static X11Error connectionFailed(std::string_view displayName);
    static X11Error connectionLost();
    static X11Error requestFailed(std::string_view request, std::uint8_t errorCode);
    static X11Error extensionMissing(std::string_view extension);

private:
    using OrvantError::OrvantError;
};

} // namespace orvant::x11
