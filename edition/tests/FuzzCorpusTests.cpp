/*
 * Replays the stored fuzzing seeds through the edition's fuzz targets as an ordinary test.
 */
#include "edition/fuzz/FuzzTargets.h"
#include "protocol/fuzz/SeedCorpusReplay.h"

namespace orvant {
namespace {

TEST(FuzzCorpusTest, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::editionTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
