#include "video/MetalTileClassifier.h"

#include "platform/codec/testing/PaintedFrame.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

// A grey BGRA frame; `padding` bytes of garbage end every row.
PixelBuffer grayFrame(int width, int height, const std::function<std::uint8_t(int, int)>& gray,
                      std::size_t padding = 0) {
    return paintedFrame(
        width, height,
        [&gray](int x, int y) {
            const std::uint8_t value = gray(x, y);
            return Colour{value, value, value};
        },
        padding);
}

PixelBuffer blankFrame(int width, int height) {
    return grayFrame(width, height, [](int, int) { return std::uint8_t{0}; });
}

// Columns of period 4 (dark, dark, bright, bright): every sample on the 4-pixel lattice sees a
// horizontal luma step of `step` / 255 and no vertical one.
PixelBuffer columnStripes(int width, int height, std::uint8_t step, std::size_t padding = 0) {
    return grayFrame(
        width, height, [step](int x, int) { return static_cast<std::uint8_t>(x % 4 >= 2 ? 40 + step : 40); },
        padding);
}

const TileInfo& tileAt(const TileClassificationReport& report, int column, int row, int columns) {
    return report.tiles.at(static_cast<std::size_t>(row * columns + column));
}

TEST(MetalTileClassifierTest, ClampsTileSizeAndHistory) {
    const MetalTileClassifier small(4, 2);
    EXPECT_EQ(small.tileSize(), 8);
    EXPECT_EQ(small.historyFrameCount(), 4);
    EXPECT_EQ(MetalTileClassifier(16, 1000).historyFrameCount(), 255);
}

TEST(MetalTileClassifierTest, BuildsTheGridWithPartialLastColumn) {
    MetalTileClassifier classifier(16, 16, MetalTileClassifier::EdgePass::none);
    const auto report = classifier.classify(blankFrame(1366, 768), {});
    ASSERT_EQ(report.tiles.size(), 86u * 48u);
    const TileInfo& last = report.tiles.back();
    EXPECT_EQ(last.x, 85);
    EXPECT_EQ(last.y, 47);
    EXPECT_EQ(last.rect, (Rect{1360, 752, 6, 16}));
    EXPECT_EQ(report.tiles[1].rect, (Rect{16, 0, 16, 16}));
    EXPECT_EQ(report.tiles[86].x, 0);
    EXPECT_EQ(report.tiles[86].y, 1);
    EXPECT_EQ(report.staticTileCount, 86 * 48);

    const auto empty = classifier.classify(blankFrame(0, 0), {});
    ASSERT_EQ(empty.tiles.size(), 1u);
    EXPECT_EQ(empty.tiles[0].rect, (Rect{0, 0, 0, 0}));
}

TEST(MetalTileClassifierTest, MarksTheTilesARectangleCovers) {
    struct Case {
        Rect rect;
        std::vector<int> dirtyTiles;
    };
    const std::vector<Case> cases{
        {{0, 0, 16, 16}, {0}},
        {{0, 0, 17, 16}, {0, 1}},
        {{15.5, 0, 1, 1}, {0}},
        {{-50, -50, 10, 10}, {0}},  // outside: clamped onto the nearest edge tile
        {{60, 60, 100, 100}, {15}}, // bottom right of a 4 x 4 grid
        {{16, 0, 0, 10}, {}},       // empty: last column before the first
        {{std::numeric_limits<double>::infinity(), 0, 1, 1}, {}},
    };
    for (const Case& c : cases) {
        MetalTileClassifier classifier(16, 16, MetalTileClassifier::EdgePass::none);
        const auto report = classifier.classify(blankFrame(64, 64), {c.rect});
        std::vector<int> dirty;
        for (std::size_t i = 0; i < report.tiles.size(); ++i) {
            if (report.tiles[i].updateCount != 0) {
                dirty.push_back(static_cast<int>(i));
                EXPECT_EQ(report.tiles[i].category, TileCategory::textOrUI);
                EXPECT_EQ(report.tiles[i].suggestedDeltaQP, -4);
            }
        }
        EXPECT_EQ(dirty, c.dirtyTiles) << c.rect.x << "," << c.rect.y << "," << c.rect.width;
        EXPECT_EQ(report.dirtyRectCount, 1);
        EXPECT_EQ(report.textTileCount, static_cast<int>(c.dirtyTiles.size()));
    }
}

TEST(MetalTileClassifierTest, HistoryDecidesWithoutEdgePass) {
    MetalTileClassifier classifier(16, 16, MetalTileClassifier::EdgePass::none);
    const PixelBuffer frame = columnStripes(48, 48, 200);
    const Rect tile0{0, 0, 16, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(classifier.classify(frame, {tile0}).tiles[0].category, TileCategory::textOrUI);
    }
    auto report = classifier.classify(frame, {tile0});
    EXPECT_EQ(report.tiles[0].updateCount, 4);
    EXPECT_EQ(report.tiles[0].edgeScore, 0.0f);
    EXPECT_EQ(report.tiles[0].category, TileCategory::motionOrVideo);
    EXPECT_EQ(report.tiles[0].suggestedDeltaQP, 0);
    EXPECT_EQ(report.videoTileCount, 1);
    EXPECT_EQ(report.staticTileCount, 8);

    // Clean frames keep the tile remembered until all 16 slots have passed.
    for (int i = 0; i < 12; ++i) {
        report = classifier.classify(frame, {});
    }
    EXPECT_EQ(report.tiles[0].updateCount, 4);
    EXPECT_EQ(report.tiles[0].category, TileCategory::motionOrVideo);
    for (int i = 0; i < 4; ++i) {
        report = classifier.classify(frame, {});
    }
    EXPECT_EQ(report.tiles[0].updateCount, 0);
    EXPECT_EQ(report.tiles[0].category, TileCategory::staticContent);
    EXPECT_EQ(report.tiles[0].suggestedDeltaQP, 4);
    EXPECT_EQ(report.staticTileCount, 9);
}

TEST(MetalTileClassifierTest, GridChangeClearsHistorySameGridKeepsIt) {
    MetalTileClassifier classifier(16, 16, MetalTileClassifier::EdgePass::none);
    const Rect tile0{0, 0, 16, 16};
    for (int i = 0; i < 4; ++i) {
        classifier.classify(blankFrame(1919, 32), {tile0});
    }
    EXPECT_EQ(classifier.classify(blankFrame(1920, 32), {tile0}).tiles[0].updateCount, 5);
    const auto regrid = classifier.classify(blankFrame(1936, 32), {tile0});
    for (const TileInfo& tile : regrid.tiles) {
        EXPECT_LE(tile.updateCount, 1);
    }
    EXPECT_EQ(regrid.tiles[0].updateCount, 1);
}

TEST(MetalTileClassifierTest, CountsDoNotOverflowWithLongHistory) {
    MetalTileClassifier classifier(16, 1000, MetalTileClassifier::EdgePass::none);
    const PixelBuffer frame = blankFrame(32, 32);
    TileClassificationReport report;
    for (int i = 0; i < 300; ++i) {
        report = classifier.classify(frame, {{0, 0, 16, 16}});
    }
    EXPECT_EQ(report.tiles[0].updateCount, 255);
    EXPECT_EQ(report.tiles[0].category, TileCategory::motionOrVideo);
}

TEST(MetalTileClassifierTest, EdgeScoresFollowTheSamplingLattice) {
    MetalTileClassifier classifier(16, 16);
    const std::uint8_t step = 51; // a luma step of 0.2
    const auto report = classifier.classify(columnStripes(48, 48, step), {});
    // Inner tile: all 16 samples see the step.
    EXPECT_NEAR(tileAt(report, 1, 1, 3).edgeScore, 0.2f, 1e-5);
    // Corner tile: samples in row 0 or column 0 lie on the border and add no gradient but count.
    EXPECT_NEAR(tileAt(report, 0, 0, 3).edgeScore, 0.2f * 9 / 16, 1e-5);
    // Right column: the samples at 32, 36, 40, 44 are inner; the bottom row's y = 32..44 too.
    EXPECT_NEAR(tileAt(report, 2, 2, 3).edgeScore, 0.2f, 1e-5);

    // A padded stride gives the same scores as tightly packed rows.
    MetalTileClassifier padded(16, 16);
    const auto paddedReport = padded.classify(columnStripes(48, 48, step, 12), {});
    for (std::size_t i = 0; i < report.tiles.size(); ++i) {
        EXPECT_EQ(paddedReport.tiles[i].edgeScore, report.tiles[i].edgeScore) << i;
    }
}

TEST(MetalTileClassifierTest, SamplesClampToTheLastColumn) {
    // 20 pixels wide: the second column's lattice 16, 20, 24, 28 clamps to 16, 19, 19, 19 and the
    // clamped samples lie on the border. Rows of period 4 give each inner sample a vertical step.
    MetalTileClassifier classifier(16, 16);
    const auto frame =
        grayFrame(20, 48, [](int, int y) { return static_cast<std::uint8_t>(y % 4 == 1 ? 91 : 40); });
    const auto report = classifier.classify(frame, {});
    EXPECT_NEAR(tileAt(report, 1, 1, 2).edgeScore, 0.2f * 4 / 16, 1e-5);
    EXPECT_NEAR(tileAt(report, 0, 1, 2).edgeScore, 0.2f * 12 / 16, 1e-5);
}

TEST(MetalTileClassifierTest, EdgeScoreSeparatesTextFromMotion) {
    struct Case {
        std::uint8_t step;
        TileCategory expected;
    };
    // Steps of 13 and 23 grey levels give scores of about 0.051 and 0.090 around the 0.08 line.
    for (const Case c : {Case{13, TileCategory::motionOrVideo}, Case{23, TileCategory::textOrUI}}) {
        MetalTileClassifier classifier(16, 16);
        const PixelBuffer frame = columnStripes(48, 48, c.step);
        TileClassificationReport report;
        for (int i = 0; i < 4; ++i) {
            report = classifier.classify(frame, {{16, 16, 16, 16}});
        }
        const TileInfo& tile = tileAt(report, 1, 1, 3);
        EXPECT_NEAR(tile.edgeScore, c.step / 255.0f, 1e-5);
        EXPECT_EQ(tile.updateCount, 4);
        EXPECT_EQ(tile.category, c.expected) << int{c.step};
    }
}

} // namespace
} // namespace orvant
