#pragma once

#include <filesystem>

namespace orvant::testing {

// libdbus reads DBUS_SYSTEM_BUS_ADDRESS once per process, at its first use of the system bus, so this
// test program names one bus for all its tests before any runs: the folder's "bus" socket. A test with a
// daemon starts a bus there; without one nothing listens there.
std::filesystem::path testSystemBusFolder();

} // namespace orvant::testing
