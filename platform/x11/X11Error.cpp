/*
 * Builds each kind of X failure as a case that code can test plus a finished English message. The
 * string_view arguments are copied into the message, so they need not outlive the call.
 */
#include "platform/x11/X11Error.h"

#include <string>

namespace orvant::x11 {

X11Error X11Error::noDisplay() {
    return {Case::noDisplay, "no X display: DISPLAY is not set"};
}

X11Error X11Error::connectionFailed(std::string_view displayName) {
    return {Case::connectionFailed, "cannot connect to X display " + std::string(displayName)};
}

X11Error X11Error::connectionLost() {
    return {Case::connectionLost, "the X connection was lost"};
}

// std::to_string prints the code as a number: "GetImage" with 8 gives "X request GetImage failed
// with error 8".
X11Error X11Error::requestFailed(std::string_view request, std::uint8_t errorCode) {
    return {Case::requestFailed,
            "X request " + std::string(request) + " failed with error " + std::to_string(errorCode)};
}

X11Error X11Error::extensionMissing(std::string_view extension) {
    return {Case::extensionMissing, "the X display lacks the " + std::string(extension) + " extension"};
}

} // namespace orvant::x11
