#include "platform/codec/ParallelBands.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace orvant {
namespace {

TEST(ParallelBandsTest, EveryIndexRunsOnceOnEveryRunAndTheWorkersStay) {
    ParallelBands bands(4);
    std::set<std::thread::id> workers;
    // Counts below, at and above the band count, and none.
    for (std::size_t count : {0, 1, 3, 4, 5, 1000, 2, 1000}) {
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> seen(count);
            std::mutex lock;
            bands.run(count, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                    ++seen[i];
                }
                std::lock_guard guard(lock);
                workers.insert(std::this_thread::get_id());
            });
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(seen[i].load(), 1) << "index " << i << " of " << count;
            }
        }
    }
    // The calling thread and three workers, the same ones for every run.
    EXPECT_EQ(workers.size(), 4u);
}

} // namespace
} // namespace orvant
