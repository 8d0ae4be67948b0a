#include "server-core/capture/CaptureResultQueue.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

EncodedAccessUnit unit(std::uint8_t number) {
    EncodedAccessUnit made;
    made.bytes = Bytes{0, 0, 0, 1, number};
    return made;
}

// The one rule for a reader that falls behind: the newest results stay, and every result lost asks for a
// key frame once.
TEST(CaptureResultQueue, AFullQueueDropsItsOldestAndEachLossAsksForAKeyFrame) {
    struct Case {
        std::int64_t capacity;
        int pushed;
        int losses;
        std::uint8_t firstKept;
    };
    const Case cases[] = {
        {1, 1, 0, 0}, {1, 3, 2, 2}, {10, 10, 0, 0}, {10, 11, 1, 1}, {10, 13, 3, 3},
    };
    for (const Case& c : cases) {
        int losses = 0;
        CaptureResultQueue queue(c.capacity, [&losses] { ++losses; });
        for (int i = 0; i < c.pushed; ++i)
            queue.push(unit(static_cast<std::uint8_t>(i)));
        EXPECT_EQ(losses, c.losses) << c.capacity << " " << c.pushed;
        queue.finish();
        queue.push(unit(99)); // after the end: neither kept nor a loss
        EXPECT_EQ(losses, c.losses);
        std::vector<std::uint8_t> kept;
        while (auto result = queue.nextBlocking())
            kept.push_back(std::get<EncodedAccessUnit>(*result).bytes.back());
        std::vector<std::uint8_t> expected;
        for (int i = c.firstKept; i < c.pushed; ++i)
            expected.push_back(static_cast<std::uint8_t>(i));
        EXPECT_EQ(kept, expected) << c.capacity << " " << c.pushed;
    }
}

} // namespace
} // namespace orvant
