/*
 * Each patch has its own once_flag, so repeated or concurrent calls log one debug line per patch.
 */
#include "platform/runtime/CompatibilityPatches.h"

#include "platform/log/Logger.h"

#include <mutex>

namespace orvant::CompatibilityPatches {
namespace {

void noteOnce(std::once_flag& flag, const char* what) {
    std::call_once(flag, [what] {
        Logger("local.orvant.server", "startup").debug("{}: nothing to patch on this platform", what);
    });
}

} // namespace

void disableCFNetworkSymptomsReporting() {
    static std::once_flag once;
    noteOnce(once, "symptoms reporting");
}

void repairConcurrencyMetadata() {
    // Called on its own, this logs both lines; after a direct call to the other, only its own.
    disableCFNetworkSymptomsReporting();
    static std::once_flag once;
    noteOnce(once, "concurrency metadata");
}

} // namespace orvant::CompatibilityPatches
