/*
 * Maps a host event to a short fixed phrase.
 */
#include "platform/power/HostEvent.h"

namespace orvant::power {

const char* describe(HostEvent event) {
    switch (event) {
    case HostEvent::willSleep:
        return "will sleep";
    case HostEvent::didWake:
        return "did wake";
    case HostEvent::screenLocked:
        return "screen locked";
    case HostEvent::screenUnlocked:
        return "screen unlocked";
    // Leaves the switch for the last return, which values outside the enumeration reach too.
    case HostEvent::sessionActive:
        break;
    }
    return "session active";
}

} // namespace orvant::power
