/*
 * Opens sd-bus connections for the system and the session bus through one helper. An empty address
 * takes the library's own default; otherwise the connection is built by hand. Any failure becomes
 * a PowerPlatformError with the errno text.
 */
#include "platform/power/LogindBus.h"

#include "platform/power/PowerPlatformError.h"

#include <cstring>
#include <systemd/sd-bus.h>

namespace orvant::power {

void BusUnref::operator()(sd_bus* bus) const {
    sd_bus_flush_close_unref(bus);
}

namespace {

BusPtr openBus(const std::string& address, int (*openDefault)(sd_bus**)) {
    sd_bus* raw = nullptr;
    int result = 0;
    if (address.empty()) {
        result = openDefault(&raw);
    } else {
        result = sd_bus_new(&raw);
        // Owns the half-built connection, so a failed step frees it; release hands it over once
        // started.
        BusPtr bus(raw);
        if (result >= 0)
            result = sd_bus_set_address(raw, address.c_str());
        if (result >= 0)
            result = sd_bus_set_bus_client(raw, 1);
        if (result >= 0)
            result = sd_bus_start(raw);
        raw = result >= 0 ? bus.release() : nullptr;
    }
    if (result < 0)
        throw PowerPlatformError::busUnavailable(std::strerror(-result));
    return BusPtr(raw);
}

} // namespace

BusPtr openLogindBus(const LogindSettings& settings) {
    return openBus(settings.busAddress, sd_bus_open_system);
}

BusPtr openSessionBus(const LogindSettings& settings) {
    return openBus(settings.sessionBusAddress, sd_bus_open_user);
}

} // namespace orvant::power
