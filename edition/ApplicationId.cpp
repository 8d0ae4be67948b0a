/*
 * Picks the identifier at compile time through the ORVANT_DEVELOPER_BUILD macro.
 */
#include "edition/ApplicationId.h"

namespace orvant {

std::string_view applicationId() {
#ifdef ORVANT_DEVELOPER_BUILD
    return "local.orvant.server.dev";
#else
    return "local.orvant.server";
#endif
}

} // namespace orvant
