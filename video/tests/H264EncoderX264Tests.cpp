#include "H264StreamInspection.h"
#include "platform/codec/X264EncoderBackend.h"
#include "platform/codec/testing/PaintedFrame.h"
#include "platform/runtime/testing/Collector.h"
#include "platform/runtime/testing/Eventually.h"
#include "video/H264Encoder.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

namespace orvant {
namespace {

using Collector = testing::Collector<EncoderOutput>;

std::vector<EncodedAccessUnit> unitsOf(const std::vector<EncoderOutput>& results) {
    std::vector<EncodedAccessUnit> units;
    for (const auto& result : results) {
        if (const auto* unit = std::get_if<EncodedAccessUnit>(&result)) {
            units.push_back(*unit);
        }
    }
    return units;
}

// A moving square on a gradient; `split` paints the left half white and the right half black.
PixelBuffer syntheticFrame(int width, int height, int index, bool split = false) {
    const auto colour = [width, height, index, split](int x, int y) {
        if (split) {
            const std::uint8_t value = x < width / 2 ? 255 : 0;
            return Colour{value, value, value};
        }
        const bool inSquare = std::abs(x - (index * 7) % width) < 20 && std::abs(y - height / 2) < 20;
        const auto value = static_cast<std::uint8_t>(inSquare ? 250 : (x + y + index) % 200);
        return Colour{value, static_cast<std::uint8_t>(value / 2), value};
    };
    return paintedFrame(width, height, colour, 16);
}

std::unique_ptr<H264Encoder> makeEncoder(int width, int height, Collector& collector,
                                         std::optional<std::int64_t> interval = std::nullopt,
                                         X264Settings settings = {}) {
    settings.threads = 2;
    settings.conversionThreads = 2;
    return std::make_unique<H264Encoder>(width, height, 30, 800'000, interval, collector.handler(),
                                         std::make_shared<X264EncoderBackend>(settings));
}

// NAL unit types of a length-prefixed access unit; empty when the lengths do not add up.
std::vector<int> nalTypes(const Bytes& bytes) {
    std::vector<int> types;
    std::size_t offset = 0;
    while (offset + 4 <= bytes.size()) {
        const std::size_t length = std::size_t{bytes[offset]} << 24 | std::size_t{bytes[offset + 1]} << 16 |
                                   std::size_t{bytes[offset + 2]} << 8 | bytes[offset + 3];
        if (length == 0 || offset + 4 + length > bytes.size()) {
            return {};
        }
        types.push_back(bytes[offset + 4] & 0x1F);
        offset += 4 + length;
    }
    return offset == bytes.size() ? types : std::vector<int>{};
}

std::vector<std::size_t> keyFrameIndices(const std::vector<EncodedAccessUnit>& units) {
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].isKeyFrame) {
            keys.push_back(i);
        }
    }
    return keys;
}

TEST(H264EncoderX264Test, EveryFrameComesOutOnceInOrderWithForcedKeyFrame) {
    Collector collector;
    auto encoder = makeEncoder(320, 200, collector);
    EXPECT_FALSE(encoder->isUsingHardwareEncoder());
    EXPECT_EQ(encoder->encoderIdentifier(), std::string(softwareH264EncoderID));
    EXPECT_EQ(encoder->maxFrameDelayCount(), 0);
    constexpr int frames = 12;
    for (int i = 0; i < frames; ++i) {
        // Synchronous submission of every other frame: each must already be out when it returns.
        const bool synchronous = i % 2 == 1;
        encoder->encode(syntheticFrame(320, 200, i), MediaTime::make(i * 20 + 5, 600), i == 7, synchronous,
                        std::vector<Rect>{{0, 0, 16, 16}});
        if (synchronous) {
            EXPECT_EQ(collector.items().size(), static_cast<std::size_t>(i + 1));
        }
    }
    encoder->complete();
    const auto units = unitsOf(collector.items());
    for (const auto& result : collector.items()) {
        if (const auto* error = std::get_if<VideoEncoderError>(&result)) {
            ADD_FAILURE() << error->what();
        }
    }
    ASSERT_EQ(collector.items().size(), static_cast<std::size_t>(frames));
    ASSERT_EQ(units.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(keyFrameIndices(units), (std::vector<std::size_t>{0, 7}));
    for (int i = 0; i < frames; ++i) {
        const EncodedAccessUnit& unit = units[static_cast<std::size_t>(i)];
        EXPECT_EQ(unit.presentationTimeStamp, MediaTime::make(i * 20 + 5, 600));
        EXPECT_EQ(unit.duration, MediaTime::make(1, 30));
        EXPECT_EQ(unit.codecConfiguration.has_value(), unit.isKeyFrame);
        EXPECT_EQ(unit.dirtyRects, (std::vector<Rect>{{0, 0, 16, 16}}));
        const auto types = nalTypes(unit.bytes);
        ASSERT_FALSE(types.empty()) << i;
        for (int type : types) {
            // Slices only: no access unit delimiters, no repeated parameter sets.
            EXPECT_TRUE(type == 1 || type == 5 || type == 6) << type;
        }
        EXPECT_EQ(types.front() == 5 || types.back() == 5, unit.isKeyFrame) << i;
    }
    const H264CodecConfiguration& configuration = *units[7].codecConfiguration;
    EXPECT_EQ(configuration.nalUnitHeaderLength, 4);
    EXPECT_EQ(configuration.sequenceParameterSet[0] & 0x1F, 7);
    EXPECT_EQ(configuration.pictureParameterSet[0] & 0x1F, 8);
    EXPECT_EQ(configuration, *units[0].codecConfiguration);
}

TEST(H264EncoderX264Test, StreamDecodesAtTheCallersSizeWithBT709) {
    Collector collector;
    auto encoder = makeEncoder(632, 472, collector);
    for (int i = 0; i < 3; ++i) {
        encoder->encode(syntheticFrame(632, 472, i, true), MediaTime::make(i, 30), false, false, std::nullopt);
    }
    encoder->complete();
    const auto units = unitsOf(collector.items());
    ASSERT_EQ(units.size(), 3u);
    const H264CodecConfiguration& configuration = *units[0].codecConfiguration;

    const VuiFacts vui = readVui(configuration.sequenceParameterSet);
    EXPECT_TRUE(vui.present);
    EXPECT_TRUE(vui.colourDescription);
    EXPECT_EQ(vui.colourPrimaries, 1u);
    EXPECT_EQ(vui.transferCharacteristics, 1u);
    EXPECT_EQ(vui.matrixCoefficients, 1u);
    EXPECT_FALSE(vui.fullRange);
    EXPECT_FALSE(vui.hrd);
    EXPECT_TRUE(vui.bitstreamRestriction);
    EXPECT_EQ(vui.maxNumReorderFrames, 0u);

    TestDecoder decoder(*configuration.avcCRecord);
    ASSERT_TRUE(decoder.opened());
    for (const auto& unit : units) {
        EXPECT_TRUE(decoder.decode(unit.bytes));
    }
    EXPECT_EQ(decoder.reorderDepth(), 0);
    const auto decoded = decoder.finish();
    ASSERT_EQ(decoded.size(), 3u);
    const DecodedFrame& picture = decoded.back();
    // The session is 640x480; the stream crops the padding to whole macroblocks.
    EXPECT_EQ(picture.width, 632);
    EXPECT_EQ(picture.height, 472);
    EXPECT_EQ(picture.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(picture.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(picture.matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(picture.range, AVCOL_RANGE_MPEG);
    // Not scaled: white (limited-range 235) up to the middle column, black (16) from it on.
    EXPECT_NEAR(picture.lumaAt(10, 100), 235, 6);
    EXPECT_NEAR(picture.lumaAt(312, 100), 235, 6);
    EXPECT_NEAR(picture.lumaAt(320, 100), 16, 6);
    EXPECT_NEAR(picture.lumaAt(628, 468), 16, 6);
}

TEST(H264EncoderX264Test, PeriodicKeyFramesByCount) {
    Collector collector;
    auto encoder = makeEncoder(320, 200, collector, 5);
    for (int i = 0; i < 12; ++i) {
        encoder->encode(syntheticFrame(320, 200, i), MediaTime::make(i, 30), false, true, std::nullopt);
    }
    EXPECT_EQ(keyFrameIndices(unitsOf(collector.items())), (std::vector<std::size_t>{0, 5, 10}));
}

TEST(H264EncoderX264Test, PeriodicKeyFramesByDurationUnderSparseTimestamps) {
    // 30 frames per second: 60 frames or 2 seconds, whichever comes first.
    Collector collector;
    auto encoder = makeEncoder(320, 200, collector);
    for (int i = 0; i < 7; ++i) {
        encoder->encode(syntheticFrame(320, 200, i), MediaTime::make(i * 700, 1000), false, true,
                        std::nullopt);
    }
    EXPECT_EQ(keyFrameIndices(unitsOf(collector.items())), (std::vector<std::size_t>{0, 3, 6}));
}

TEST(H264EncoderX264Test, InvalidateIsIdempotentAndRacesSafelyWithEncode) {
    Collector collector;
    auto encoder = makeEncoder(320, 200, collector);
    std::atomic<int> accepted = 0;
    std::atomic<int> refused = 0;
    std::atomic<bool> started = false;
    const PixelBuffer frame = syntheticFrame(320, 200, 0);
    std::thread submitter([&] {
        for (int i = 0; i < 200; ++i) {
            try {
                encoder->encode(frame, MediaTime::make(i, 30), false, false, std::nullopt);
                ++accepted;
                started = true;
            } catch (const VideoEncoderError& error) {
                EXPECT_EQ(error, VideoEncoderError::encodeFailed(CodecError::invalidSession));
                ++refused;
            }
        }
    });
    EXPECT_TRUE(testing::eventually([&] { return started.load(); }));
    std::thread second([&] { encoder->invalidate(); });
    encoder->invalidate();
    second.join();
    submitter.join();
    EXPECT_EQ(accepted + refused, 200);
    EXPECT_EQ(collector.items().size(), static_cast<std::size_t>(accepted.load()));
    EXPECT_THROW(encoder->encode(frame, MediaTime::make(500, 30), false, false, std::nullopt),
                 VideoEncoderError);
    encoder->complete();
    encoder.reset();
}

TEST(H264EncoderX264Test, QueueOverflowDropsTheOldestWaitingFrameInTurn) {
    Collector collector;
    X264Settings settings;
    settings.maxQueuedFrames = 1;
    auto encoder = makeEncoder(640, 360, collector, std::nullopt, settings);
    const PixelBuffer frame = syntheticFrame(640, 360, 3);
    constexpr int frames = 8;
    for (int i = 0; i < frames; ++i) {
        // The first frame is out before the burst; a forced key frame that is dropped hands its
        // force on to the next frame.
        encoder->encode(frame, MediaTime::make(i, 30), i == 1, i == 0, std::nullopt);
    }
    encoder->complete();
    const auto results = collector.items();
    ASSERT_EQ(results.size(), static_cast<std::size_t>(frames));
    int dropped = 0;
    std::int64_t lastPts = -1;
    for (const auto& result : results) {
        if (const auto* error = std::get_if<VideoEncoderError>(&result)) {
            EXPECT_EQ(*error, VideoEncoderError::frameDropped());
            ++dropped;
        } else {
            const auto& unit = std::get<EncodedAccessUnit>(result);
            EXPECT_GT(unit.presentationTimeStamp.value, lastPts);
            lastPts = unit.presentationTimeStamp.value;
        }
    }
    EXPECT_GE(dropped, 1);
    EXPECT_EQ(keyFrameIndices(unitsOf(collector.items())).size(), 2u);
    // The newest frame is never the one dropped.
    EXPECT_TRUE(std::holds_alternative<EncodedAccessUnit>(results.back()));
}

TEST(H264EncoderX264Test, WhatADroppedFrameChangedReachesThePicture) {
    // Each frame adds one white square to a black frame and names only that square as changed; with a
    // queue of one, bursts drop frames, whose squares must still be in the pictures that follow.
    Collector collector;
    X264Settings settings;
    settings.maxQueuedFrames = 1;
    auto encoder = makeEncoder(320, 208, collector, std::nullopt, settings);
    constexpr int squares = 12;
    const auto squareAt = [](int index) {
        return PixelRect{16 + (index % 6) * 48, 32 + (index / 6) * 96, 32, 32};
    };
    std::vector<PixelBuffer> frames;
    for (int frame = 0; frame < squares; ++frame) {
        const auto colour = [&](int x, int y) {
            for (int index = 0; index <= frame; ++index) {
                const PixelRect square = squareAt(index);
                if (x >= square.x && x < square.right() && y >= square.y && y < square.bottom()) {
                    return Colour{255, 255, 255};
                }
            }
            return Colour{0, 0, 0};
        };
        frames.push_back(paintedFrame(320, 208, colour));
    }
    // Painted beforehand, so the burst comes faster than the encoder codes.
    for (int frame = 0; frame < squares; ++frame) {
        encoder->encode(frames[static_cast<std::size_t>(frame)], MediaTime::make(frame, 30), false,
                        frame == 0, std::nullopt, std::vector<PixelRect>{squareAt(frame)});
    }
    encoder->complete();
    const auto units = unitsOf(collector.items());
    ASSERT_FALSE(units.empty());
    TestDecoder decoder(*units[0].codecConfiguration->avcCRecord);
    ASSERT_TRUE(decoder.opened());
    for (const auto& unit : units) {
        EXPECT_TRUE(decoder.decode(unit.bytes));
    }
    const auto decoded = decoder.finish();
    ASSERT_EQ(decoded.size(), units.size());
    // The last frame is never dropped: every square is in its picture.
    for (int index = 0; index < squares; ++index) {
        const PixelRect square = squareAt(index);
        EXPECT_NEAR(decoded.back().lumaAt(square.x + 16, square.y + 16), 235, 12) << "square " << index;
    }
}

TEST(H264EncoderX264Test, MacroblocksOutsideTheChangedRegionStayAndThoseItTouchesChange) {
    // x264 skips the macroblocks a changed region does not touch without looking at them: each frame
    // adds a small white patch named alone as changed, placed across macroblock edges (one pixel into
    // the next macroblock, the picture's last macroblock, a pixel at a corner of four). Every macroblock
    // the patch touches must show it; the rest of the picture stays as it was (x264 may still refine
    // earlier patches a little).
    Collector collector;
    auto encoder = makeEncoder(320, 208, collector);
    const std::vector<PixelRect> patches{
        {14, 14, 4, 4}, {47, 60, 2, 9}, {300, 190, 20, 18}, {127, 127, 2, 2}, {160, 0, 40, 1}};
    const auto inside = [](const PixelRect& rect, int x, int y) {
        return x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom();
    };
    std::vector<PixelBuffer> frames;
    for (std::size_t count = 0; count <= patches.size(); ++count) {
        frames.push_back(paintedFrame(320, 208, [&](int x, int y) {
            for (std::size_t index = 0; index < count; ++index) {
                if (inside(patches[index], x, y)) {
                    return Colour{255, 255, 255};
                }
            }
            return Colour{0, 0, 0};
        }));
    }
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
        encoder->encode(
            frames[frame], MediaTime::make(static_cast<std::int64_t>(frame), 30), false, true, std::nullopt,
            frame == 0 ? std::nullopt : std::optional(std::vector<PixelRect>{patches[frame - 1]}));
    }
    const auto units = unitsOf(collector.items());
    ASSERT_EQ(units.size(), frames.size());
    TestDecoder decoder(*units[0].codecConfiguration->avcCRecord);
    ASSERT_TRUE(decoder.opened());
    for (const auto& unit : units) {
        ASSERT_TRUE(decoder.decode(unit.bytes));
    }
    const auto decoded = decoder.finish();
    ASSERT_EQ(decoded.size(), frames.size());
    EXPECT_FALSE(units[0].codedChangedRects) << "a key frame carries no changed rectangles";
    for (std::size_t frame = 1; frame < decoded.size(); ++frame) {
        const PixelRect patch = patches[frame - 1];
        // The picture's changed rectangles, in its own pixels, hold the patch.
        ASSERT_TRUE(units[frame].codedChangedRects) << "frame " << frame;
        const std::vector<PixelRect>& rects = *units[frame].codedChangedRects;
        for (const PixelRect corner : {PixelRect{patch.x, patch.y, 1, 1},
                                       PixelRect{patch.x + patch.width - 1, patch.y + patch.height - 1, 1, 1}}) {
            EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                                    [&](const PixelRect& rect) { return inside(rect, corner.x, corner.y); }))
                << "frame " << frame << " at " << corner.x << "," << corner.y;
        }
        // One pixel of the patch in each macroblock it touches.
        for (int y = patch.y; y < patch.bottom(); ++y) {
            for (int x = patch.x; x < patch.right(); ++x) {
                const bool firstInMacroblock = (x == patch.x || x % 16 == 0) && (y == patch.y || y % 16 == 0);
                if (firstInMacroblock) {
                    EXPECT_GT(decoded[frame].lumaAt(x, y), 150)
                        << "patch " << frame << " at " << x << "," << y;
                }
            }
        }
        // Macroblocks away from the patch (beyond its neighbours, which the deblocking filter may touch).
        const PixelRect near{patch.x - 16, patch.y - 16, patch.width + 32, patch.height + 32};
        int differing = 0;
        for (int y = 0; y < 208; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int before = decoded[frame - 1].lumaAt(x, y);
                if (!inside(near, x, y) && std::abs(decoded[frame].lumaAt(x, y) - before) > 8) {
                    ++differing;
                }
            }
        }
        EXPECT_EQ(differing, 0) << "frame " << frame;
    }
}

TEST(H264EncoderX264Test, TheBitRateIsACeilingNotATarget) {
    // Two seconds of a moving square on a gradient, which x264 codes well in a small share of the budget:
    // the stream stays far below it instead of spending it all on near-lossless quantisers.
    Collector collector;
    auto encoder = makeEncoder(320, 200, collector);
    constexpr int frames = 60;
    for (int i = 0; i < frames; ++i) {
        encoder->encode(syntheticFrame(320, 200, i), MediaTime::make(i, 30), false, true, std::nullopt);
    }
    encoder->complete();
    std::size_t bytes = 0;
    for (const auto& unit : unitsOf(collector.items())) {
        bytes += unit.bytes.size();
    }
    constexpr std::size_t budgetBytes = 800'000 / 8 * frames / 30;
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, budgetBytes / 2);
}

TEST(H264EncoderX264Test, PatchedHighSPSDecodes) {
    // The fastest preset with High asked for codes High (CABAC, the 8x8 transform): the SPS tells, and its
    // longer form (chroma format, bit depths) is patched as well.
    Collector collector;
    X264Settings settings;
    settings.preset = "ultrafast";
    auto encoder = makeEncoder(320, 200, collector, std::nullopt, settings);
    for (int i = 0; i < 3; ++i) {
        encoder->encode(syntheticFrame(320, 200, i), MediaTime::make(i, 30), false, false, std::nullopt);
    }
    encoder->complete();
    const auto units = unitsOf(collector.items());
    ASSERT_EQ(units.size(), 3u);
    const H264CodecConfiguration& configuration = *units[0].codecConfiguration;
    ASSERT_EQ(configuration.sequenceParameterSet[1], 100);

    const Bytes bare = withoutVui(configuration.sequenceParameterSet);
    ASSERT_FALSE(readVui(bare).present);
    const Bytes patched = H264Encoder::patchSPSWithZeroLatencyVUI(bare);
    const VuiFacts vui = readVui(patched);
    EXPECT_TRUE(vui.present);
    EXPECT_FALSE(vui.colourDescription);
    EXPECT_TRUE(vui.bitstreamRestriction);
    EXPECT_EQ(vui.maxNumReorderFrames, 0u);
    EXPECT_EQ(vui.maxDecFrameBuffering, 1u);

    const FormatDescription description{{patched, configuration.pictureParameterSet}, 4, std::nullopt};
    TestDecoder decoder(*H264Encoder::codecConfiguration(&description)->avcCRecord);
    ASSERT_TRUE(decoder.opened());
    for (const auto& unit : units) {
        EXPECT_TRUE(decoder.decode(unit.bytes));
    }
    // No reordering announced: each picture is out as soon as its unit is in.
    EXPECT_EQ(decoder.framesSoFar(), 3u);
    const auto decoded = decoder.finish();
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].width, 320);
    EXPECT_EQ(decoded[0].height, 200);
}

} // namespace
} // namespace orvant
