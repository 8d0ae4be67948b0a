/*
 * Converts BGRA pictures of any non-empty size to I420 planes of a fixed output size, scaling
 * bilinearly on the way. A source size is turned once into row and column taps, which later frames
 * of that size reuse. A full conversion covers one span of the whole output; a partial one maps
 * changed source rectangles through the taps to output spans and leaves the other output pixels as
 * they were. Both then go through the same span loop, which uses scalar or AVX2 row converters
 * that must agree bit for bit.
 */
#include "platform/codec/FrameConverter.h"

#include <algorithm>
#include <immintrin.h>
#include <stdexcept>

namespace orvant {

namespace {

// Full-range RGB to limited-range BT.709 YCbCr in 1/256 units; the chroma rows sum to 0 so grey
// stays neutral.
constexpr int yR = 47, yG = 157, yB = 16;
constexpr int uR = -26, uG = -86, uB = 112;
constexpr int vR = 112, vG = -102, vB = -10;

// Below this many output pixels a conversion is not worth waking the workers.
constexpr std::int64_t pixelsPerBand = 64 * 1024;

// One output row pair: the source rows each output row blends (the second weighted in 1/128, not
// read at weight 0), the two luma rows and the chroma row.
struct RowPair {
    // The pointers stand at column 0 of their rows: converters add 4 * x bytes for BGRA input, x
    // for luma and x / 2 for chroma.
    const std::uint8_t* upperTop;
    const std::uint8_t* upperBottom;
    int upperWeight;
    const std::uint8_t* lowerTop;
    const std::uint8_t* lowerBottom;
    int lowerWeight;
    std::uint8_t* upperLuma;
    std::uint8_t* lowerLuma;
    std::uint8_t* cb;
    std::uint8_t* cr;
};

inline int blend(const std::uint8_t* top, const std::uint8_t* bottom, int weight, std::size_t i) {
    // Weight 0 must not touch `bottom`. Otherwise the 64 rounds to nearest: samples 10 and 20 at
    // weight 32 give (960 + 640 + 64) >> 7 = 13.
    if (weight == 0) {
        return top[i];
    }
    return (top[i] * (FrameConverter::tapScale - weight) + bottom[i] * weight + 64) >> 7;
}

inline std::uint8_t luma(int b, int g, int r) {
    // The coefficients add up to 220, so white gives (220 * 255 + 128) >> 8 = 219 and luma 235,
    // while black stays at 16; no clamping is needed.
    return static_cast<std::uint8_t>(16 + ((yB * b + yG * g + yR * r + 128) >> 8));
}

// Pixels [from, to) of a row pair, `to - from` even; the reference every vector loop must equal.
void convertPixels(const RowPair& row, int from, int to) {
    // Each step handles a 2 x 2 block, two columns of both rows, because one Cb and one Cr value
    // serve four pixels. `from` must be even too, or x / 2 would pair columns across block
    // borders.
    for (int x = from; x < to; x += 2) {
        int sums[3] = {0, 0, 0};
        for (int dx = 0; dx < 2; ++dx) {
            const auto i = static_cast<std::size_t>(x + dx) * 4;
            int upper[3];
            int lower[3];
            for (std::size_t c = 0; c < 3; ++c) {
                upper[c] = blend(row.upperTop, row.upperBottom, row.upperWeight, i + c);
                lower[c] = blend(row.lowerTop, row.lowerBottom, row.lowerWeight, i + c);
                sums[c] += upper[c] + lower[c];
            }
            row.upperLuma[x + dx] = luma(upper[0], upper[1], upper[2]);
            row.lowerLuma[x + dx] = luma(lower[0], lower[1], lower[2]);
        }
        const auto block = static_cast<std::size_t>(x / 2);
        // The sums cover four pixels, so the shift is 10 instead of 8 and averaging happens
        // without a separate rounding step. A pure blue block has a B sum of 1020: (112 * 1020 +
        // 512) >> 10 = 112, giving Cb 240.
        row.cb[block] =
            static_cast<std::uint8_t>(128 + ((uB * sums[0] + uG * sums[1] + uR * sums[2] + 512) >> 10));
        row.cr[block] =
            static_cast<std::uint8_t>(128 + ((vB * sums[0] + vG * sums[1] + vR * sums[2] + 512) >> 10));
    }
}

// 8 pixels of a source row, blended with the row below in 16-bit multiply-adds of byte pairs.
__attribute__((target("avx2"))) inline __m256i
blendedPixels(const std::uint8_t* top, const std::uint8_t* bottom, __m256i weights, bool blended) {
    const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
    // Besides saving work, this return is required: at weight 0 the top row's factor would be 128,
    // which does not fit the signed bytes of the multiply-add.
    if (!blended) {
        return upper;
    }
    const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
    const __m256i rounding = _mm256_set1_epi16(64);
    // Interleaving puts each top byte beside its bottom byte, matching the weight pairs. The
    // largest sum, 255 * 128 + 64 = 32704, still fits a signed 16-bit lane. Unpacking and packing
    // both work within 128-bit lanes, so the pixels return to their original order.
    const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(upper, lower), weights);
    const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(upper, lower), weights);
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, rounding), 7),
                               _mm256_srli_epi16(_mm256_add_epi16(high, rounding), 7));
}

// Luma of 16 pixels: B and G, R and G again as byte pairs against 16, 79 and 47, 78 (so 157 for G
// never overflows a signed byte), summed in unsigned 16-bit lanes.
__attribute__((target("avx2"))) inline void storeLuma(__m256i first, __m256i second, std::uint8_t* out) {
    const __m256i bgrg = _mm256_setr_epi8(0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13, 0, 1, 2, 1, 4,
                                          5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13);
    const __m256i coefficients =
        _mm256_setr_epi8(yB, 79, yR, yG - 79, yB, 79, yR, yG - 79, yB, 79, yR, yG - 79, yB, 79, yR, yG - 79,
                         yB, 79, yR, yG - 79, yB, 79, yR, yG - 79, yB, 79, yR, yG - 79, yB, 79, yR, yG - 79);
    const __m256i a = _mm256_maddubs_epi16(_mm256_shuffle_epi8(first, bgrg), coefficients);
    const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(second, bgrg), coefficients);
    // White reaches 56100 here, beyond the signed range, but the horizontal add wraps and keeps
    // the right bits. The shift must therefore be the logical one; an arithmetic shift would make
    // bright pixels negative.
    __m256i sum = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(a, b), _mm256_set1_epi16(128)), 8);
    sum = _mm256_add_epi16(sum, _mm256_set1_epi16(16));
    // Lanes hold pixels 0-3, 8-11 and 4-7, 12-15.
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(sum, sum), _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

// Sums of B, G, R, A over the 2 x 2 blocks of 8 pixels of two rows, as 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i blockSums(__m256i upper, __m256i lower) {
    // Brings the same channel of two neighbouring pixels together, so multiplying by ones adds
    // them horizontally. Adding the other row then completes a block of four, at most 1020 per
    // channel.
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5,
                                           2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(upper, pairs), ones),
                            _mm256_maddubs_epi16(_mm256_shuffle_epi8(lower, pairs), ones));
}

// One chroma component of 8 blocks, in order.
__attribute__((target("avx2"))) inline __m256i chroma(__m256i first, __m256i second, __m256i coefficients) {
    // The multiply-add yields B + G and R + A partial sums, with A weighted 0, and the horizontal
    // add joins them. It works per 128-bit lane, leaving blocks 0, 1, 4, 5 and 2, 3, 6, 7, so the
    // permutation below swaps the middle quarters.
    const __m256i sum =
        _mm256_hadd_epi32(_mm256_madd_epi16(first, coefficients), _mm256_madd_epi16(second, coefficients));
    const __m256i ordered = _mm256_permute4x64_epi64(sum, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(ordered, _mm256_set1_epi32(512)), 10),
                            _mm256_set1_epi32(128));
}

// Handles 16 pixels per turn with the same arithmetic as convertPixels. Input bytes are read only
// for whole groups of 16 columns inside [from, to), so no row is read past its requested end.
__attribute__((target("avx2"))) void convertPixelsAvx2(const RowPair& row, int from, int to) {
    // The low byte weights the top row and the high byte the bottom row, in the order
    // blendedPixels interleaves them: weight 32 gives the byte pair 96, 32.
    const __m256i upperWeights = _mm256_set1_epi16(
        static_cast<short>((row.upperWeight << 8) | (FrameConverter::tapScale - row.upperWeight)));
    const __m256i lowerWeights = _mm256_set1_epi16(
        static_cast<short>((row.lowerWeight << 8) | (FrameConverter::tapScale - row.lowerWeight)));
    const bool upperBlended = row.upperWeight != 0;
    const bool lowerBlended = row.lowerWeight != 0;
    const __m256i cbCoefficients =
        _mm256_setr_epi16(uB, uG, uR, 0, uB, uG, uR, 0, uB, uG, uR, 0, uB, uG, uR, 0);
    const __m256i crCoefficients =
        _mm256_setr_epi16(vB, vG, vR, 0, vB, vG, vR, 0, vB, vG, vR, 0, vB, vG, vR, 0);
    int x = from;
    for (; x + 16 <= to; x += 16) {
        const auto i = static_cast<std::size_t>(x) * 4;
        const __m256i upper0 =
            blendedPixels(row.upperTop + i, row.upperBottom + i, upperWeights, upperBlended);
        const __m256i upper1 =
            blendedPixels(row.upperTop + i + 32, row.upperBottom + i + 32, upperWeights, upperBlended);
        const __m256i lower0 =
            blendedPixels(row.lowerTop + i, row.lowerBottom + i, lowerWeights, lowerBlended);
        const __m256i lower1 =
            blendedPixels(row.lowerTop + i + 32, row.lowerBottom + i + 32, lowerWeights, lowerBlended);
        storeLuma(upper0, upper1, row.upperLuma + x);
        storeLuma(lower0, lower1, row.lowerLuma + x);
        const __m256i sums0 = blockSums(upper0, lower0);
        const __m256i sums1 = blockSums(upper1, lower1);
        const __m256i cb = chroma(sums0, sums1, cbCoefficients);
        const __m256i cr = chroma(sums0, sums1, crCoefficients);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(cb, cr), _mm256_setzero_si256());
        // Lanes hold Cb 0-3, Cr 0-3 and Cb 4-7, Cr 4-7.
        const __m128i both = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.cb + x / 2), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.cr + x / 2), _mm_unpackhi_epi64(both, both));
    }
    // Fewer than 16 columns remain, and the scalar loop finishes them; with a narrower span it
    // does all the work.
    convertPixels(row, x, to);
}

// The source row at a vertical tap, blended with its neighbour, for columns [from, to).
void blendRow(const PixelBuffer& source, const FrameConverter::Tap& tap, int from, int to,
              std::uint8_t* out) {
    const std::uint8_t* top = source.data(0) + static_cast<std::size_t>(tap.first) * source.stride(0);
    const std::uint8_t* bottom = source.data(0) + static_cast<std::size_t>(tap.second) * source.stride(0);
    // Runs over bytes, so all four channels are blended alike. `out` receives column `from` first,
    // not column 0.
    for (auto i = static_cast<std::size_t>(from) * 4; i < static_cast<std::size_t>(to) * 4; ++i) {
        *out++ = static_cast<std::uint8_t>(blend(top, bottom, tap.weight, i));
    }
}

// Output columns [from, to) resampled from a blended row that starts at source column `origin`.
void resampleRow(const std::uint8_t* row, int origin, const std::vector<FrameConverter::Tap>& taps, int from,
                 int to, std::uint8_t* out) {
    for (int x = from; x < to; ++x) {
        const FrameConverter::Tap& tap = taps[static_cast<std::size_t>(x)];
        // Taps hold absolute source columns, while the blended row begins at `origin`, which must
        // not exceed the first column any requested tap reads.
        const std::uint8_t* left = row + static_cast<std::size_t>(tap.first - origin) * 4;
        const std::uint8_t* right = row + static_cast<std::size_t>(tap.second - origin) * 4;
        for (std::size_t c = 0; c < 4; ++c) {
            *out++ = static_cast<std::uint8_t>(blend(left, right, tap.weight, c));
        }
    }
}

// The output row whose source sample last lies at or after `row` and the first that starts at or after
// `end`: the rows [first, last) read source rows [row, end).
std::pair<int, int> outputRange(const std::vector<FrameConverter::Tap>& taps, int row, int end) {
    // A tap of weight 0 never reads its second sample, so a change there does not affect its
    // output.
    const auto lastRead = [](const FrameConverter::Tap& tap) {
        return tap.weight == 0 ? tap.first : tap.second;
    };
    // Binary search works because both the first and the last sample read never decrease along the
    // taps. Shrinking 4 rows to 2 gives taps on rows 0, 1 and 2, 3; a change in row 1 alone yields
    // output range [0, 1). A source row that no tap reads yields an empty range.
    const auto first = std::partition_point(
        taps.begin(), taps.end(), [&](const FrameConverter::Tap& tap) { return lastRead(tap) < row; });
    const auto last = std::partition_point(first, taps.end(),
                                           [&](const FrameConverter::Tap& tap) { return tap.first < end; });
    return {static_cast<int>(first - taps.begin()), static_cast<int>(last - taps.begin())};
}

} // namespace

// Fixes the output size and allocates the planes; source-dependent taps wait for the first frame.
// AVX2 loops are chosen only if both the caller and the processor allow them, and a thread count
// below 1 becomes 1.
FrameConverter::FrameConverter(int width, int height, int threads, Instructions instructions)
    : width_(width)
    , height_(height)
    , vectorLoops_(instructions == Instructions::best && __builtin_cpu_supports("avx2"))
    , bands_(static_cast<unsigned>(std::max(1, threads))) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        throw std::invalid_argument("I420 needs a positive, even size");
    }
    const auto luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    planes_[0].resize(luma);
    planes_[1].resize(luma / 4);
    planes_[2].resize(luma / 4);
}

// Computes, for each output position, the two source samples to blend and the weight of the
// second. Going from 4 to 8, output 1 sits at 1.5 * 0.5 - 0.5 = 0.25, so it blends samples 0 and 1
// with weight 32. Equal sizes give every position its own sample at weight 0.
std::vector<FrameConverter::Tap> FrameConverter::taps(int sourceSize, int outputSize) {
    std::vector<Tap> result(static_cast<std::size_t>(outputSize));
    for (int i = 0; i < outputSize; ++i) {
        // Pixel centres map onto pixel centres.
        const double position =
            (i + 0.5) * static_cast<double>(sourceSize) / static_cast<double>(outputSize) - 0.5;
        // When enlarging, the outermost centres fall outside the source, at -0.25 in the 4 to 8
        // case; clamping repeats the edge sample.
        const double clamped = std::clamp(position, 0.0, static_cast<double>(sourceSize - 1));
        int first = static_cast<int>(clamped);
        int weight = static_cast<int>((clamped - first) * tapScale + 0.5);
        // A fraction just below 1 can round up to the full scale. Moving to the next sample keeps
        // weights below tapScale, as the AVX2 signed-byte factors require, and `first` stays
        // inside the source because the position was clamped.
        if (weight == tapScale) {
            ++first;
            weight = 0;
        }
        result[static_cast<std::size_t>(i)] = {first, std::min(first + 1, sourceSize - 1), weight};
    }
    return result;
}

// Finds the output area that reads any changed source pixel. Rectangles are clipped to the source
// first, and those that are empty or fall between sampled positions add nothing.
std::vector<FrameConverter::Span> FrameConverter::spansSampling(const std::vector<PixelRect>& changed) const {
    std::vector<Span> spans;
    for (const PixelRect& rect : changed) {
        const PixelRect inside = rect.clipped(sourceWidth_, sourceHeight_);
        if (inside.isEmpty()) {
            continue;
        }
        const auto [rowBegin, rowEnd] = outputRange(rowTaps_, inside.y, static_cast<int>(inside.bottom()));
        const auto [columnBegin, columnEnd] =
            outputRange(columnTaps_, inside.x, static_cast<int>(inside.right()));
        if (rowBegin >= rowEnd || columnBegin >= columnEnd) {
            continue;
        }
        // Widens to whole 2 x 2 blocks, since chroma depends on all four pixels: rows [3, 6)
        // become pairs [1, 3) and columns [3, 5) become [2, 6).
        spans.push_back(
            {rowBegin / 2, (rowEnd + 1) / 2, columnBegin / 2 * 2, std::min(width_, (columnEnd + 1) / 2 * 2)});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.pairBegin < b.pairBegin; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        // Overlapping or touching spans become one with the union of their columns, which may
        // convert some unchanged pixels. In return each row pair belongs to at most one span, so
        // no two work items write the same output rows.
        if (!merged.empty() && span.pairBegin <= merged.back().pairEnd) {
            Span& last = merged.back();
            last.pairEnd = std::max(last.pairEnd, span.pairEnd);
            last.columnBegin = std::min(last.columnBegin, span.columnBegin);
            last.columnEnd = std::max(last.columnEnd, span.columnEnd);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

// Checks the source and brings the taps up to date before any conversion. A refusal or a new size
// clears hasPicture_, which forces the next conversion to cover the whole picture, since the
// planes no longer form a base for partial updates.
bool FrameConverter::prepare(const PixelBuffer& source) {
    if (source.format() != PixelFormat::bgra || source.width() == 0 || source.height() == 0) {
        hasPicture_ = false;
        return false;
    }
    if (source.width() != sourceWidth_ || source.height() != sourceHeight_) {
        sourceWidth_ = source.width();
        sourceHeight_ = source.height();
        columnTaps_ = taps(sourceWidth_, width_);
        rowTaps_ = taps(sourceHeight_, height_);
        hasPicture_ = false;
    }
    return true;
}

bool FrameConverter::convert(const PixelBuffer& source) {
    if (!prepare(source)) {
        return false;
    }
    convertedSpans_ = {{0, height_ / 2, 0, width_}};
    convertSpans(source, convertedSpans_);
    hasPicture_ = true;
    return true;
}

// `changed` must cover every difference from the source converted before, because pixels outside
// it keep their old output. With no valid earlier picture it converts everything; with an empty
// list it succeeds and leaves the planes alone.
bool FrameConverter::convert(const PixelBuffer& source, const std::vector<PixelRect>& changed) {
    if (!prepare(source)) {
        return false;
    }
    if (!hasPicture_) {
        return convert(source);
    }
    convertedSpans_ = spansSampling(changed);
    convertSpans(source, convertedSpans_);
    return true;
}

void FrameConverter::convertSpans(const PixelBuffer& source, const std::vector<Span>& spans) {
    // Row pairs of all spans in one index space, so the bands share the work evenly.
    std::vector<std::size_t> offsets{0};
    // Counts output pixels, two rows per pair, to judge below whether the work is worth sharing.
    std::int64_t pixels = 0;
    for (const Span& span : spans) {
        offsets.push_back(offsets.back() + static_cast<std::size_t>(span.pairEnd - span.pairBegin));
        pixels += std::int64_t{span.pairEnd - span.pairBegin} * 2 * (span.columnEnd - span.columnBegin);
    }
    const bool sameWidth = sourceWidth_ == width_;
    const auto convertRows = vectorLoops_ ? convertPixelsAvx2 : convertPixels;
    // Converts the items [begin, end) of that index space. Scratch rows belong to the call, so
    // concurrent bands share no temporary storage.
    const auto work = [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint8_t> scratch[4];
        for (std::size_t s = 0; s < spans.size(); ++s) {
            const Span& span = spans[s];
            // Intersects the requested range with this span; no overlap leaves the loop empty.
            // Spans of pairs [0, 3) and [10, 12) have offsets 0, 3, 5, so item 4 is pair 10 + (4 -
            // 3) = 11.
            const std::size_t first = std::max(begin, offsets[s]);
            const std::size_t last = std::min(end, offsets[s + 1]);
            for (std::size_t index = first; index < last; ++index) {
                const int pair = span.pairBegin + static_cast<int>(index - offsets[s]);
                const std::size_t upper = static_cast<std::size_t>(pair) * 2;
                const Tap& upperTap = rowTaps_[upper];
                const Tap& lowerTap = rowTaps_[upper + 1];
                RowPair row{};
                row.upperLuma = planes_[0].data() + upper * static_cast<std::size_t>(width_);
                row.lowerLuma = row.upperLuma + width_;
                row.cb =
                    planes_[1].data() + static_cast<std::size_t>(pair) * static_cast<std::size_t>(width_ / 2);
                row.cr =
                    planes_[2].data() + static_cast<std::size_t>(pair) * static_cast<std::size_t>(width_ / 2);
                // At equal widths the column taps are the identity, so source rows feed the
                // converter directly and only vertical blending remains.
                if (sameWidth) {
                    const std::uint8_t* base = source.data(0);
                    const std::size_t stride = source.stride(0);
                    row.upperTop = base + static_cast<std::size_t>(upperTap.first) * stride;
                    row.upperBottom = base + static_cast<std::size_t>(upperTap.second) * stride;
                    row.upperWeight = upperTap.weight;
                    row.lowerTop = base + static_cast<std::size_t>(lowerTap.first) * stride;
                    row.lowerBottom = base + static_cast<std::size_t>(lowerTap.second) * stride;
                    row.lowerWeight = lowerTap.weight;
                    convertRows(row, span.columnBegin, span.columnEnd);
                    continue;
                }
                // Scaled across: blend the source columns the span reads, resample them, then convert
                // the resampled rows as they are. Output column x lands at x in the scratch row.
                const int origin = columnTaps_[static_cast<std::size_t>(span.columnBegin)].first;
                // Taps never decrease, so the span's first and last columns bound all source
                // columns it reads.
                const int originEnd = columnTaps_[static_cast<std::size_t>(span.columnEnd - 1)].second + 1;
                for (auto& buffer : scratch) {
                    // One size serves both uses: the blended rows are indexed from `origin`, the
                    // resampled ones by absolute output column, which can reach width_.
                    buffer.resize(static_cast<std::size_t>(std::max(originEnd - origin, width_)) * 4);
                }
                blendRow(source, upperTap, origin, originEnd, scratch[0].data());
                blendRow(source, lowerTap, origin, originEnd, scratch[1].data());
                resampleRow(scratch[0].data(), origin, columnTaps_, span.columnBegin, span.columnEnd,
                            scratch[2].data() + static_cast<std::size_t>(span.columnBegin) * 4);
                resampleRow(scratch[1].data(), origin, columnTaps_, span.columnBegin, span.columnEnd,
                            scratch[3].data() + static_cast<std::size_t>(span.columnBegin) * 4);
                // The weights stay 0 from the initialisation of `row`, because vertical blending
                // is already done and must not be applied twice.
                row.upperTop = scratch[2].data();
                row.upperBottom = row.upperTop;
                row.lowerTop = scratch[3].data();
                row.lowerBottom = row.lowerTop;
                convertRows(row, span.columnBegin, span.columnEnd);
            }
        }
    };
    // Below 131072 output pixels, two bands' worth, the calling thread does it all; this also
    // covers an empty span list.
    if (pixels < 2 * pixelsPerBand) {
        work(0, offsets.back());
        return;
    }
    // `work` refers to locals of this function, so it must not be used after this call returns.
    bands_.run(offsets.back(), work);
}

} // namespace orvant
