/*
 * Replays stored corpus entries through the fuzz targets: a target's name picks its folder, and
 * the bytes of each entry there go to the target's run function, which must not throw.
 */
#include "protocol/fuzz/FuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace orvant {
namespace {

// Every seed of every fuzz target replays cleanly in the ordinary build.
TEST(FuzzCorpus, SeedsReplayWithoutFindings) {
    for (const fuzz::Target& target : fuzz::targets) {
        std::filesystem::path folder = std::filesystem::path(ORVANT_FUZZ_CORPUS) / target.name;
        std::size_t seeds = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            Bytes input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            EXPECT_NO_THROW(target.run(input)) << entry.path();
            ++seeds;
        }
        // Without this count an empty folder would pass with nothing replayed.
        EXPECT_GT(seeds, 0u) << folder;
    }
}

} // namespace
} // namespace orvant
