/*
 * Reads the steady clock, so adjusting the wall clock cannot distort intervals measured between
 * two readings.
 */
#include "OrvantInput/InputGeometry.h"

#include <chrono>

namespace orvant {

UptimeClock systemUptimeClock() {
    return [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

} // namespace orvant
