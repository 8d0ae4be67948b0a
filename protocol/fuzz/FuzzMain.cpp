#include "protocol/fuzz/FuzzTargets.h"

// One libFuzzer executable per target; ORVANT_FUZZ_TARGET is its index in fuzz::targets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvant::fuzz::targets[ORVANT_FUZZ_TARGET].run(orvant::ByteView(data, size));
    return 0;
}
