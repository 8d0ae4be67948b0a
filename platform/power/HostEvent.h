#pragma once

namespace orvant::power {

// What the host's system tells the layers above about its own state.
enum class HostEvent {
    willSleep,      // the machine is about to suspend
    didWake,        // the machine resumed from suspend
    screenLocked,   // the user's session was locked
    screenUnlocked, // the user's session was unlocked
    sessionActive,  // the user's session became the active one on its seat again
};

const char* describe(HostEvent event);

} // namespace orvant::power
