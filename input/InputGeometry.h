#pragma once

#include "platform/runtime/Clock.h"

#include <chrono>

namespace orvant {

// Global desktop coordinates in pixels, origin top-left, y growing downward.
struct InputPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const InputPoint&, const InputPoint&) = default;
};

struct InputRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const InputRect&, const InputRect&) = default;
};

// The clock's time in seconds, for the rules measured in seconds of uptime.
inline double uptimeSeconds(const runtime::Clock& clock) {
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

} // namespace orvant
