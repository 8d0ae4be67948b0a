#pragma once

// The virtual-display adapter: plain function entry points, so the rest of the host never touches the
// display server's monitor calls directly. A virtual display is a monitor of its own beside the others in
// the one X screen. Calls come from the main queue; release may come from wherever its owner lets go.

#include <cstdint>

extern "C" {

// Filled by a failed create: code 1 to 5 and a NUL-terminated UTF-8 message. Zero-fill it before the call.
struct OVVirtualDisplayError {
    std::int32_t code;
    char message[256];
};

// One virtual display; the caller owns exactly one reference and gives it back through release.
typedef struct OVVirtualDisplay* OVVirtualDisplayRef;

// True when the display server can hold virtual monitors (RandR 1.5 or newer).
bool OVVirtualDisplayIsAvailable(void);

// A virtual display of `width` x `height` pixels at `refreshRate` frames per second, `scale` 1 or 2,
// identified by `serialNumber`, of `pixelsPerInch` density. Null on failure, with `error` (may be null)
// filled; on success `error` holds code 0 and an empty message.
OVVirtualDisplayRef OVVirtualDisplayCreate(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                                           std::uint32_t scale, std::uint32_t serialNumber,
                                           OVVirtualDisplayError* error, double pixelsPerInch);

// The display's ID (the monitor's name atom); 0 for a null reference.
std::uint32_t OVVirtualDisplayGetDisplayID(OVVirtualDisplayRef display);

// Removes the monitor and gives its space in the screen back; a null reference is ignored.
void OVVirtualDisplayRelease(OVVirtualDisplayRef display);
}
