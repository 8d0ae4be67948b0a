#pragma once

#include "platform/log/Logger.h"

namespace orvant {

// The browser sessions' log.
inline constexpr Logger webLog("local.orvant.web", "WebSessionCoordinator");

} // namespace orvant
