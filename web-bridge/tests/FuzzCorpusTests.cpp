/*
 * Replays the web bridge's stored fuzz seeds through its fuzz targets as a test.
 */
#include "protocol/fuzz/SeedCorpusReplay.h"
#include "web-bridge/fuzz/FuzzTargets.h"

namespace orvant {
namespace {

TEST(FuzzCorpus, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::webBridgeTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
