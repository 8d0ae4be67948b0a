/*
 * Replays the transport fuzz targets' seed corpus as a test expecting no findings.
 */
#include "protocol/fuzz/SeedCorpusReplay.h"
#include "transport/fuzz/FuzzTargets.h"

namespace orvant {
namespace {

TEST(FuzzCorpusTest, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::transportTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
