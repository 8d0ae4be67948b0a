/*
 * Runs the seed corpus at ORVANT_FUZZ_CORPUS through the video fuzz targets as a unit test.
 */
#include "protocol/fuzz/SeedCorpusReplay.h"
#include "video/fuzz/FuzzTargets.h"

namespace orvant {
namespace {

TEST(FuzzCorpusTest, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::videoTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
