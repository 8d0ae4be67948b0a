#pragma once

#include <functional>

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

// Monotonic time in seconds; injected where a rule depends on time.
using UptimeClock = std::function<double()>;
UptimeClock systemUptimeClock();

} // namespace orvant
