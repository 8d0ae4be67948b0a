#include "platform/codec/FrameConverter.h"

#include "platform/codec/ParallelBands.h"

#include <algorithm>
#include <stdexcept>

namespace orvant {

namespace {

// Full-range RGB to limited-range BT.709 YCbCr in 1/256 units; the chroma rows sum to 0 so grey
// stays neutral.
constexpr int yR = 47, yG = 157, yB = 16;
constexpr int uR = -26, uG = -86, uB = 112;
constexpr int vR = 112, vG = -102, vB = -10;

} // namespace

FrameConverter::FrameConverter(int width, int height, int threads)
    : width_(width)
    , height_(height)
    , threads_(static_cast<unsigned>(std::max(1, threads))) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        throw std::invalid_argument("I420 needs a positive, even size");
    }
    const auto luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    planes_[0].resize(luma);
    planes_[1].resize(luma / 4);
    planes_[2].resize(luma / 4);
}

std::vector<FrameConverter::Tap> FrameConverter::taps(int sourceSize, int outputSize) {
    std::vector<Tap> result(static_cast<std::size_t>(outputSize));
    for (int i = 0; i < outputSize; ++i) {
        // Pixel centres map onto pixel centres.
        const double position =
            (i + 0.5) * static_cast<double>(sourceSize) / static_cast<double>(outputSize) - 0.5;
        const double clamped = std::clamp(position, 0.0, static_cast<double>(sourceSize - 1));
        const int first = static_cast<int>(clamped);
        const int weight = static_cast<int>((clamped - first) * 256 + 0.5);
        result[static_cast<std::size_t>(i)] = {first, std::min(first + 1, sourceSize - 1), weight};
    }
    return result;
}

namespace {

// The row loops are inlined into an AVX2 build and a baseline build of the band function, chosen
// at run time: interleaved BGRA does not pay off in SSE2 vectors.
#define ORVANT_ROW_LOOP [[gnu::always_inline]] inline

ORVANT_ROW_LOOP
void blendRows(const std::uint8_t* top, const std::uint8_t* bottom, int lower, std::uint8_t* out,
               std::size_t bytes) {
    const int upper = 256 - lower;
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>((top[i] * upper + bottom[i] * lower + 128) >> 8);
    }
}

// The source row at a vertical tap, blended with its neighbour when the tap falls between rows.
ORVANT_ROW_LOOP const std::uint8_t* verticalSample(const PixelBuffer& source, const FrameConverter::Tap& tap,
                                                   std::uint8_t* scratch) {
    const std::uint8_t* top = source.data(0) + static_cast<std::size_t>(tap.first) * source.stride(0);
    if (tap.weight == 0) {
        return top;
    }
    const std::uint8_t* bottom = source.data(0) + static_cast<std::size_t>(tap.second) * source.stride(0);
    blendRows(top, bottom, tap.weight, scratch, static_cast<std::size_t>(source.width()) * 4);
    return scratch;
}

// The row resampled to the output width; the row itself when the widths agree.
ORVANT_ROW_LOOP const std::uint8_t* horizontalSample(const std::uint8_t* row,
                                                     const std::vector<FrameConverter::Tap>& taps,
                                                     bool sameWidth, std::uint8_t* scratch) {
    if (sameWidth) {
        return row;
    }
    for (std::size_t x = 0; x < taps.size(); ++x) {
        const FrameConverter::Tap& tap = taps[x];
        const int right = tap.weight;
        const int left = 256 - right;
        const std::uint8_t* a = row + static_cast<std::size_t>(tap.first) * 4;
        const std::uint8_t* b = row + static_cast<std::size_t>(tap.second) * 4;
        for (std::size_t c = 0; c < 4; ++c) {
            scratch[x * 4 + c] = static_cast<std::uint8_t>((a[c] * left + b[c] * right + 128) >> 8);
        }
    }
    return scratch;
}

ORVANT_ROW_LOOP
void lumaRow(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const int b = bgra[x * 4];
        const int g = bgra[x * 4 + 1];
        const int r = bgra[x * 4 + 2];
        luma[x] = static_cast<std::uint8_t>(16 + ((yR * r + yG * g + yB * b + 128) >> 8));
    }
}

// Chroma of each 2 x 2 block from the average of its four pixels.
ORVANT_ROW_LOOP
void chromaRow(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* cb, std::uint8_t* cr,
               std::size_t chromaWidth) {
    for (std::size_t x = 0; x < chromaWidth; ++x) {
        const std::size_t i = x * 8;
        const int b = upper[i] + upper[i + 4] + lower[i] + lower[i + 4];
        const int g = upper[i + 1] + upper[i + 5] + lower[i + 1] + lower[i + 5];
        const int r = upper[i + 2] + upper[i + 6] + lower[i + 2] + lower[i + 6];
        cb[x] = static_cast<std::uint8_t>(128 + ((uR * r + uG * g + uB * b + 512) >> 10));
        cr[x] = static_cast<std::uint8_t>(128 + ((vR * r + vG * g + vB * b + 512) >> 10));
    }
}

struct Band {
    const PixelBuffer& source;
    const std::vector<FrameConverter::Tap>& rowTaps;
    const std::vector<FrameConverter::Tap>& columnTaps;
    std::uint8_t* const* planes;
    std::size_t width;
};

ORVANT_ROW_LOOP void convertRowPairs(const Band& band, std::size_t begin, std::size_t end) {
    const std::size_t width = band.width;
    const bool sameWidth = static_cast<std::size_t>(band.source.width()) == width;
    std::vector<std::uint8_t> blended[2];
    std::vector<std::uint8_t> resampled[2];
    for (std::size_t half = 0; half < 2; ++half) {
        blended[half].resize(static_cast<std::size_t>(band.source.width()) * 4);
        resampled[half].resize(width * 4);
    }
    for (std::size_t pair = begin; pair < end; ++pair) {
        const std::uint8_t* rows[2];
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t y = pair * 2 + half;
            const std::uint8_t* row = verticalSample(band.source, band.rowTaps[y], blended[half].data());
            rows[half] = horizontalSample(row, band.columnTaps, sameWidth, resampled[half].data());
            lumaRow(rows[half], band.planes[0] + y * width, width);
        }
        chromaRow(rows[0], rows[1], band.planes[1] + pair * (width / 2), band.planes[2] + pair * (width / 2),
                  width / 2);
    }
}

__attribute__((target("avx2"))) void convertRowPairsAvx2(const Band& band, std::size_t begin,
                                                         std::size_t end) {
    convertRowPairs(band, begin, end);
}

void convertRowPairsBaseline(const Band& band, std::size_t begin, std::size_t end) {
    convertRowPairs(band, begin, end);
}

} // namespace

bool FrameConverter::convert(const PixelBuffer& source) {
    if (source.format() != PixelFormat::bgra || source.width() == 0 || source.height() == 0) {
        return false;
    }
    if (source.width() != sourceWidth_ || source.height() != sourceHeight_) {
        sourceWidth_ = source.width();
        sourceHeight_ = source.height();
        columnTaps_ = taps(sourceWidth_, width_);
        rowTaps_ = taps(sourceHeight_, height_);
    }
    std::uint8_t* const planes[3] = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
    const Band band{source, rowTaps_, columnTaps_, planes, static_cast<std::size_t>(width_)};
    const auto rows = __builtin_cpu_supports("avx2") ? convertRowPairsAvx2 : convertRowPairsBaseline;
    forEachBand(static_cast<std::size_t>(height_ / 2), threads_,
                [&band, rows](std::size_t begin, std::size_t end) { rows(band, begin, end); });
    return true;
}

} // namespace orvant
