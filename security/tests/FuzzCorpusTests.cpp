/*
 * Passes the security fuzz targets and the corpus macro to the shared seed replay check.
 */
#include "protocol/fuzz/SeedCorpusReplay.h"
#include "security/fuzz/FuzzTargets.h"

namespace orvant {
namespace {

TEST(FuzzCorpusTest, SeedsReplayWithoutFindings) {
    fuzz::expectSeedsReplay(fuzz::securityTargets, ORVANT_FUZZ_CORPUS);
}

} // namespace
} // namespace orvant
