/*
 * Sorts the tiles of a frame by how often they were recently dirty and how sharply their pixels
 * change. classify marks the tiles under the dirty rectangles, stores that map in a ring, sums the
 * ring into a count per tile, gets the edge scores and then picks a category from both. The ring
 * carries over from call to call and starts afresh when the grid's column or row count changes.
 * The lock covers the ring work alone, so the pixel pass runs outside it.
 */
#include "video/MetalTileClassifier.h"

#include "platform/codec/ParallelBands.h"
#include "video/TileEdgeKernel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvant {

namespace {

// The counts are 8 bits wide: a tile dirty in 256 stored frames would wrap to 0.
constexpr int maxHistoryFrameCount = 255;
// Below this many tile rows a band is not worth a thread.
constexpr int rowsPerBand = 8;
constexpr unsigned maxBands = 8;

std::uint64_t uptimeNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Tile index of a coordinate: the fraction dropped towards zero, then divided by the tile size,
// clamped to the grid.
int tileIndex(double coordinate, int tileSize, int count) {
    // Converting a double beyond the range of long long is undefined, so it is bounded first. With
    // 16-pixel tiles, 35.9 becomes 35 and then tile 2, and -20 becomes -1 and then tile 0.
    const double bounded = std::clamp(coordinate, -1e15, 1e15);
    const auto index = static_cast<long long>(bounded) / tileSize;
    return static_cast<int>(std::clamp<long long>(index, 0, count - 1));
}

// NaN would pass through the clamp in tileIndex into an undefined cast. Finite fields can still
// add up to an infinite edge, which that clamp does handle.
bool isFinite(const Rect& rect) {
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
           std::isfinite(rect.height);
}

} // namespace

// The history needs at least 4 frames because classify asks for a count of 4 before it calls a
// tile motion. The availability flag only records whether the edge pass was requested.
// hardware_concurrency may return 0, hence the minimum of one band.
MetalTileClassifier::MetalTileClassifier(int tileSize, int historyFrameCount, EdgePass edgePass)
    : tileSize_(std::max(8, tileSize))
    , historyFrameCount_(std::clamp(historyFrameCount, 4, maxHistoryFrameCount))
    , isMetalAvailable_(edgePass == EdgePass::cpu)
    , bands_(std::min(maxBands, std::max(1u, std::thread::hardware_concurrency()))) {}

TileClassificationReport MetalTileClassifier::classify(const PixelBuffer& pixelBuffer,
                                                       const std::vector<Rect>& dirtyRects) {
    const std::uint64_t start = uptimeNanoseconds();
    const int width = pixelBuffer.width();
    const int height = pixelBuffer.height();
    const int t = tileSize_;
    // Rounded up so a partial tile at the edge counts: width 100 with 16-pixel tiles gives 7
    // columns. An empty frame still gets one tile.
    const int columns = std::max(1, (width + t - 1) / t);
    const int rows = std::max(1, (height + t - 1) / t);
    const auto n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);

    std::vector<std::uint8_t> current(n, 0);
    for (const Rect& rect : dirtyRects) {
        if (!isFinite(rect)) {
            continue;
        }
        const int firstColumn = tileIndex(rect.minX(), t, columns);
        // The far edge is exclusive: x 0 and width 16 end at pixel 15, so only tile 0 is marked,
        // not tile 1 as well.
        const int lastColumn = tileIndex(rect.maxX() - 1, t, columns);
        const int firstRow = tileIndex(rect.minY(), t, rows);
        const int lastRow = tileIndex(rect.maxY() - 1, t, rows);
        if (lastColumn < firstColumn || lastRow < firstRow) {
            continue;
        }
        for (int row = firstRow; row <= lastRow; ++row) {
            // Marks are set to 1 rather than added, so overlapping rectangles count a tile once
            // per frame.
            std::fill_n(current.begin() + row * columns + firstColumn, lastColumn - firstColumn + 1, 1);
        }
    }

    std::vector<std::uint8_t> updateCounts(n, 0);
    {
        std::lock_guard guard(lock_);
        // The stored grid starts at 0 by 0 and a real one has at least one tile, so the first call
        // always allocates the ring before it is indexed.
        if (columns != gridWidth_ || rows != gridHeight_) {
            gridWidth_ = columns;
            gridHeight_ = rows;
            ringBuffer_.assign(static_cast<std::size_t>(historyFrameCount_), std::vector<std::uint8_t>(n, 0));
            ringBufferIndex_ = 0;
        }
        // Replaces the oldest map once the ring is full. Storing before summing makes the counts
        // include this frame.
        ringBuffer_[static_cast<std::size_t>(ringBufferIndex_)] = current;
        ringBufferIndex_ = (ringBufferIndex_ + 1) % historyFrameCount_;
        for (const auto& slot : ringBuffer_) {
            for (std::size_t i = 0; i < n; ++i) {
                updateCounts[i] = static_cast<std::uint8_t>(updateCounts[i] + slot[i]);
            }
        }
    }

    const std::vector<float> edges = edgeScores(pixelBuffer, columns, rows);

    TileClassificationReport report;
    report.tiles.reserve(n);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto i = static_cast<std::size_t>(row * columns + column);
            TileInfo tile;
            tile.x = column;
            tile.y = row;
            tile.updateCount = updateCounts[i];
            tile.edgeScore = edges[i];
            // A tile dirty in 3 stored frames is text whatever its edge score. One dirty in 10 is
            // text at a score of 0.09 and motion at 0.05.
            if (updateCounts[i] == 0 && current[i] == 0) {
                tile.category = TileCategory::staticContent;
                ++report.staticTileCount;
            } else if (edges[i] > 0.08f || updateCounts[i] < 4) {
                tile.category = TileCategory::textOrUI;
                ++report.textTileCount;
            } else {
                tile.category = TileCategory::motionOrVideo;
                ++report.videoTileCount;
            }
            tile.suggestedDeltaQP = suggestedDeltaQP(tile.category);
            const int x = column * t;
            const int y = row * t;
            // Tiles in the last column and row are cut to the frame: at width 100, column 6 starts
            // at 96 and is 4 pixels wide.
            tile.rect = Rect{static_cast<double>(x), static_cast<double>(y),
                             static_cast<double>(std::min(width - x, t)),
                             static_cast<double>(std::min(height - y, t))};
            report.tiles.push_back(tile);
        }
    }
    report.dirtyRectCount = static_cast<int>(dirtyRects.size());
    report.executionTimeMilliseconds = static_cast<double>(uptimeNanoseconds() - start) / 1'000'000.0;
    return report;
}

std::vector<float> MetalTileClassifier::edgeScores(const PixelBuffer& pixelBuffer, int columns, int rows) {
    const auto n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::vector<float> scores(n, 0.0f);
    // An empty frame or one that is not BGRA gives the pass nothing to sample.
    if (!isMetalAvailable_ || pixelBuffer.format() != PixelFormat::bgra || pixelBuffer.width() == 0 ||
        pixelBuffer.height() == 0) {
        return scores;
    }
    std::vector<TileOutput> records(n);
    const auto gridColumns = static_cast<std::uint32_t>(columns);
    const auto gridRows = static_cast<std::uint32_t>(rows);
    const auto t = static_cast<std::uint32_t>(tileSize_);
    // Bands of at least `rowsPerBand` tile rows: the work is split in units of that many rows.
    const std::size_t units = static_cast<std::size_t>(std::max(1, rows / rowsPerBand));
    // Rounded up so that the units cover every row: 23 rows make 2 units of 12, and the excess row
    // 23 is cut off by classifyTiles.
    const auto unitRows = static_cast<std::uint32_t>((rows + units - 1) / units);
    // Separate unit ranges map to separate tile rows, so bands write different records and need no
    // lock.
    bands_.run(units, [&](std::size_t begin, std::size_t end) {
        classifyTiles(pixelBuffer, gridColumns, gridRows, t, records.data(),
                      static_cast<std::uint32_t>(begin) * unitRows,
                      static_cast<std::uint32_t>(end) * unitRows);
    });
    for (std::size_t i = 0; i < n; ++i) {
        scores[i] = records[i].edgeScore;
    }
    return scores;
}

} // namespace orvant
