#pragma once

#include "platform/codec/ParallelBands.h"
#include "platform/codec/PixelBuffer.h"
#include "video/Rect.h"
#include "video/TileClassificationReport.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace orvant {

// Sorts the square tiles of every captured frame into static, text or user interface, and motion
// or video content. It combines a per-tile history of dirty marks over the last frames with an
// edge score per tile from a sampling pass spread over a few threads.
class MetalTileClassifier {
public:
    // `none` leaves every edge score at 0, so only the history decides.
    enum class EdgePass { cpu, none };

    // The tile size is at least 8; the history holds 4 to 255 frames (an 8-bit count must hold
    // the number of frames a tile was dirty in).
    MetalTileClassifier(int tileSize, int historyFrameCount, EdgePass edgePass = EdgePass::cpu);

    // Rectangles are in frame pixels; ones outside the frame land on the nearest edge tiles, ones
    // with non-finite coordinates are skipped. Called one frame at a time; blocks until the edge
    // pass is done.
    TileClassificationReport classify(const PixelBuffer& pixelBuffer, const std::vector<Rect>& dirtyRects);

    int tileSize() const { return tileSize_; }
    int historyFrameCount() const { return historyFrameCount_; }
    bool isMetalAvailable() const { return isMetalAvailable_; }

private:
    std::vector<float> edgeScores(const PixelBuffer& pixelBuffer, int columns, int rows);

    const int tileSize_;
    const int historyFrameCount_;
    const bool isMetalAvailable_;
    std::mutex lock_; // guards the ring, its index and the grid
    std::vector<std::vector<std::uint8_t>> ringBuffer_;
    int ringBufferIndex_ = 0;
    int gridWidth_ = 0;
    int gridHeight_ = 0;
    ParallelBands bands_;
};

} // namespace orvant
