/*
 * Replays the seed corpus through the rendezvous fuzz targets as an ordinary unit test.
 */
#include "OrvantRendezvous/fuzz/FuzzTargets.h"
#include "protocol/fuzz/SeedCorpusReplay.h"

namespace orvant {
namespace {

TEST(FuzzCorpus, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::rendezvousTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
