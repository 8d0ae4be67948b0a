#pragma once

#include "edition/LicensingEdition.h"

#include <functional>

namespace orvant::ServerMainRunner {

// Starts the application proper (tray item, settings window) with the process arguments and returns its
// exit status when its event loop has ended.
using ApplicationStart = std::function<int(int& argc, char** argv)>;

// The program's entry: applies the start-up workarounds, fixes `defaultEdition` for the process, and then
// either answers "--help" or "-h" (the options and environment settings), "--get-id" (the device ID) or
// "--generate-tls" (the TLS identity made or loaded) on the standard streams, or starts the application.
// An option counts only as an argument exactly equal to it. Returns the process's exit status: 0; 1 when
// the TLS identity could be neither loaded nor made; 2, with the options on standard error, when an
// argument is one neither this program nor Qt takes; or the application's. SIGPIPE is ignored for the
// whole process: a peer or the X server gone is an error of the write that met it.
int run(LicensingEdition defaultEdition, int& argc, char** argv, const ApplicationStart& startApplication);

} // namespace orvant::ServerMainRunner
