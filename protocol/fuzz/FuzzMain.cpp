/*
 * Connects libFuzzer to one target chosen at build time, passing it each input as a view.
 */
#include "protocol/fuzz/FuzzTarget.h"

#include ORVANT_FUZZ_HEADER

#include <cstdio>
#include <cstdlib>

// One libFuzzer executable per target: ORVANT_FUZZ_NAME picks it from its folder's ORVANT_FUZZ_TABLE.
namespace {

const orvant::fuzz::Target& chosenTarget() {
    for (const orvant::fuzz::Target& target : ORVANT_FUZZ_TABLE) {
        if (target.name == ORVANT_FUZZ_NAME) {
            return target;
        }
    }
    std::fprintf(stderr, "no fuzz target named %s\n", ORVANT_FUZZ_NAME);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static local runs the lookup once, on the first input; a name not in the table aborts
    // there.
    static const orvant::fuzz::Target& target = chosenTarget();
    target.run(orvant::ByteView(data, size));
    return 0;
}
