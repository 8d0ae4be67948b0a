/*
 * Replays the stored seed inputs through the session fuzz targets as an ordinary test.
 */
#include "protocol/fuzz/SeedCorpusReplay.h"
#include "session/fuzz/FuzzTargets.h"

namespace orvant {
namespace {

TEST(FuzzCorpusTest, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::sessionTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
