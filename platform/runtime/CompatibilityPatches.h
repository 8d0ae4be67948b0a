#pragma once

namespace orvant {

// Start-up workarounds for defects of another platform's task and networking runtime. Linux's runtime
// has neither the statistics class nor the metadata cache slots they repair, so both are no-ops here;
// the program entry still calls them where it would, and they say so once in the debug log.
namespace CompatibilityPatches {

void disableCFNetworkSymptomsReporting();
void repairConcurrencyMetadata();

} // namespace CompatibilityPatches

} // namespace orvant
