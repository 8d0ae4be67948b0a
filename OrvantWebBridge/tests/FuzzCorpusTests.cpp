/*
 * Replays the seeds under ORVANT_FUZZ_CORPUS through the web bridge's fuzz targets as a unit test.
 */
#include "OrvantWebBridge/fuzz/FuzzTargets.h"
#include "protocol/fuzz/SeedCorpusReplay.h"

namespace orvant {
namespace {

TEST(FuzzCorpus, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::webBridgeTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
