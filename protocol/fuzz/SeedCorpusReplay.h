#pragma once

#include "protocol/fuzz/FuzzTarget.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <span>

namespace orvant::fuzz {

// Replays every seed of every target in `targets` from <corpusRoot>/<target name>/ in the ordinary build;
// each folder's tests call it once, so a seed that once found a fault stays a regression test.
inline void expectSeedsReplay(std::span<const Target> targets, const std::filesystem::path& corpusRoot) {
    for (const Target& target : targets) {
        const std::filesystem::path folder = corpusRoot / target.name;
        std::size_t seeds = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            const Bytes input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            EXPECT_NO_THROW(target.run(input)) << entry.path();
            ++seeds;
        }
        EXPECT_GT(seeds, 0u) << folder;
    }
}

} // namespace orvant::fuzz
