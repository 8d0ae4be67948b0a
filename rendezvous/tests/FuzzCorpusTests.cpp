/*
 * Replays the stored seeds through the rendezvous fuzz targets as an ordinary test.
 */
#include "protocol/fuzz/SeedCorpusReplay.h"
#include "rendezvous/fuzz/FuzzTargets.h"

namespace orvant {
namespace {

TEST(FuzzCorpus, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::rendezvousTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
