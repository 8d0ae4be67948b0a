/*
 * Checks how a cursor tracker turns the image of a cursor source into snapshots, using a scripted
 * source so that no display is needed. The tests show an image under a serial, then ask through
 * checkCursorUpdate, which answers only when there is something new, or currentSnapshot, which
 * gives the present cursor either way. Both work from one cached snapshot, so what one of them has
 * made is no longer news to the other. The source counts its image reads, and that count tells a
 * cached answer from a fresh one.
 */
#include "platform/cursor/testing/FakeCursorSource.h"
#include "server-core/display/SystemCursorTracker.h"
#include "server-core/tests/CursorImages.h"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace orvant {
namespace {

using cursor::CursorImage;
using cursor::testing::FakeCursorSource;

// Builds a square image: `size` serves as both width and height. Without a name, the tracker has
// to find the style from the size and hot spot.
CursorImage cursorImage(std::uint32_t serial, std::uint16_t size, std::uint16_t hotX, std::uint16_t hotY,
                        std::string name = {}) {
    return {serial, size, size, hotX, hotY, std::move(name), testing::gradientPixels(size, size)};
}

class SystemCursorTrackerTest : public ::testing::Test {
protected:
    // Shared with the tracker, so a test can change the cursor and count reads while the tracker
    // is using it.
    std::shared_ptr<FakeCursorSource> source = std::make_shared<FakeCursorSource>();
};

TEST_F(SystemCursorTrackerTest, ANewSeedMakesOneSnapshotAndAnUnchangedOneAsksNothing) {
    source->show(cursorImage(7, 32, 12, 10));
    SystemCursorTracker tracker(source);

    auto first = tracker.checkCursorUpdate();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->seed, 7);
    EXPECT_EQ(first->style, "pointer");
    EXPECT_EQ(first->hotX, 12);
    EXPECT_EQ(first->hotY, 10);
    EXPECT_EQ(first->width, 32);
    EXPECT_EQ(first->height, 32);
    EXPECT_EQ(source->imageReads(), 1);

    EXPECT_FALSE(tracker.checkCursorUpdate());
    EXPECT_FALSE(tracker.checkCursorUpdate());
    EXPECT_EQ(source->imageReads(), 1) << "an unchanged serial costs no image read";

    // The cached snapshot serves a newly admitted viewer; forcing reads again.
    EXPECT_EQ(tracker.currentSnapshot(false), first);
    EXPECT_EQ(source->imageReads(), 1);
    EXPECT_EQ(tracker.currentSnapshot(true), first);
    EXPECT_EQ(source->imageReads(), 2);

    // The name decides here: xterm gives text. The next cursor has no name, and its size of 32
    // with hot spot 12,11 gives ns-resize, one row away from the 12,10 that gave pointer above.
    source->show(cursorImage(8, 16, 12, 11, "xterm"));
    EXPECT_EQ(tracker.currentSnapshot(false)->style, "text");
    EXPECT_FALSE(tracker.checkCursorUpdate()) << "the snapshot of seed 8 is made already";
    source->show(cursorImage(9, 32, 12, 11));
    auto resize = tracker.checkCursorUpdate();
    ASSERT_TRUE(resize);
    EXPECT_EQ(resize->seed, 9);
    EXPECT_EQ(resize->style, "ns-resize");
}

TEST_F(SystemCursorTrackerTest, TheDataURLHoldsTheCursorInStraightColours) {
    source->show(cursorImage(3, 24, 8, 5, "hand2"));
    auto snapshot = SystemCursorTracker(source).checkCursorUpdate();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->style, "pointer");
    auto image = testing::imageOf(*snapshot);
    ASSERT_TRUE(image) << snapshot->dataUrl;
    ASSERT_EQ(image->width, 24u);
    ASSERT_EQ(image->height, 24u);
    for (std::uint32_t y = 0; y < 24; ++y) {
        for (std::uint32_t x = 0; x < 24; ++x) {
            // Four bytes per pixel, row after row: x 2, y 1 starts at byte 4 * (24 + 2) = 104.
            const auto* pixel = &image->rgba[4 * (y * 24 + x)];
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments. ASSERT stops at the first wrong pixel instead of reporting up to 576 of
            // them.
            ASSERT_EQ((std::array{pixel[0], pixel[1], pixel[2], pixel[3]}), testing::gradientRGBA(x, y))
                << x << "," << y;
        }
    }
}

TEST_F(SystemCursorTrackerTest, AFailedReadGivesTheDefaultCursorAndIsTriedAgainOnTheNextCheck) {
    source->show(cursorImage(4, 32, 12, 10));
    source->failReads();
    SystemCursorTracker tracker(source);
    // The fallback carries the seed of the unreadable cursor, but no image, size or hot spot.
    const CursorSnapshot fallback{4, "default", "", 0, 0, 0, 0};
    EXPECT_EQ(tracker.checkCursorUpdate(), fallback);
    EXPECT_FALSE(tracker.checkCursorUpdate()) << "failing again is no change";
    EXPECT_EQ(tracker.currentSnapshot(false), fallback);
    EXPECT_EQ(source->imageReads(), 3) << "each question reads again while reads fail";

    // The same cursor readable again: its snapshot is the change, for the same seed.
    source->show(cursorImage(4, 32, 12, 10));
    auto recovered = tracker.checkCursorUpdate();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->seed, 4);
    EXPECT_EQ(recovered->style, "pointer");
    EXPECT_FALSE(recovered->dataUrl.empty());
    EXPECT_FALSE(tracker.checkCursorUpdate());
    EXPECT_EQ(tracker.currentSnapshot(false), recovered);
    EXPECT_EQ(source->imageReads(), 4) << "a snapshot read once is cached again";

    // A cursor whose image cannot be encoded keeps everything but the data URL.
    CursorImage broken = cursorImage(5, 32, 12, 8);
    // Leaves 10 of the 1024 pixels that a 32 by 32 image needs, so the read succeeds and only the
    // encoding fails.
    broken.pixels.resize(10);
    source->show(broken);
    auto snapshot = tracker.checkCursorUpdate();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, (CursorSnapshot{5, "pointer", "", 12, 8, 32, 32}));
}

TEST_F(SystemCursorTrackerTest, WithoutCursorTrackingEveryAnswerIsNone) {
    SystemCursorTracker tracker(nullptr);
    EXPECT_FALSE(tracker.checkCursorUpdate());
    EXPECT_FALSE(tracker.currentSnapshot(true));
}

TEST_F(SystemCursorTrackerTest, CallersAtOnceMakeOneSnapshotPerSeed) {
    SystemCursorTracker tracker(source);
    constexpr int callers = 8;
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        // Shown before any thread starts, so the cursor stays the same during the race and one
        // read is the exact count to expect.
        source->show(cursorImage(seed, 16, 1, 1));
        const int readsBefore = source->imageReads();
        // Holds each thread until all eight have arrived, so that their calls overlap as far as
        // possible.
        std::latch start(callers);
        std::atomic<int> snapshots{0};
        std::atomic<int> mismatched{0};
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) {
            // `i` is copied because the loop changes it while threads run; the rest is shared by
            // reference and outlives the threads.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Half ask for changes, half for the current cursor: all see the one snapshot of this seed.
                if (i % 2 == 0) {
                    if (auto snapshot = tracker.checkCursorUpdate()) {
                        ++snapshots;
                        mismatched += snapshot->seed != static_cast<std::int32_t>(seed);
                    }
                } else {
                    auto current = tracker.currentSnapshot(false);
                    mismatched += !current || current->seed != static_cast<std::int32_t>(seed);
                }
            });
        }
        // Destroying a jthread joins it, so the counts below are final.
        threads.clear();
        EXPECT_EQ(source->imageReads() - readsBefore, 1) << "seed " << seed;
        // Zero is allowed: when a currentSnapshot call comes first, it makes the snapshot and no
        // checkCursorUpdate call has a change left to report.
        EXPECT_LE(snapshots.load(), 1) << "seed " << seed;
        EXPECT_EQ(mismatched.load(), 0) << "seed " << seed;
    }
}

} // namespace
} // namespace orvant
