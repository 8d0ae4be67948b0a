#pragma once

#include "server-app/model/ModelServers.h"
#include "server-core/native/NativeServerEnvironment.h"
#include "server-core/native/OrvantServerStatus.h"

namespace orvant {

// The status line of a native server's report.
ServiceReport serviceReport(const OrvantServerStatus& status);

// Makes the model's native servers: an OrvantServerService per request, with the service name as both
// server and service name, in `environment` (its logins in the password manager's lock-out where it names
// none), each report passed on as the model's ServiceReport (from the
// service's threads; the model carries it to its own). Dropping a server stops it, and from then on its
// reports reach nobody.
NativeServiceFactory nativeServiceFactory(NativeServerEnvironment environment);

} // namespace orvant
