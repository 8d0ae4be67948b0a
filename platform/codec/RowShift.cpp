#include "platform/codec/RowShift.h"

#include <algorithm>
#include <cstring>

namespace orvant {

namespace {

// Rows that must agree on a shift: enough to be no coincidence of a few lines of text.
constexpr int minimumAgreeingRows = 16;

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    hash ^= word;
    hash *= 0x9e3779b97f4a7c15u;
    return hash ^ (hash >> 29);
}

// Four independent lanes, so that the multiplications overlap: a 1080p plane in a fraction of a millisecond.
RowShift::Row rowOf(const std::uint8_t* pixels, int width) {
    constexpr int lanes = 4;
    std::uint64_t hash[lanes] = {1, 2, 3, static_cast<std::uint64_t>(width)};
    std::uint64_t first = 0;
    std::memcpy(&first, pixels, static_cast<std::size_t>(std::min(width, 8)));
    std::uint64_t differs = 0;
    int x = 0;
    for (; x + 8 * lanes <= width; x += 8 * lanes) {
        for (int lane = 0; lane < lanes; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, pixels + x + lane * 8, 8);
            differs |= word ^ first;
            hash[lane] = mix(hash[lane], word);
        }
    }
    for (; x < width; ++x) {
        differs |= pixels[x] ^ pixels[0];
        hash[0] = mix(hash[0], pixels[x]);
    }
    // Of one value: every word the same as the first, and the first one byte eight times.
    const std::uint64_t repeated = 0x0101010101010101u * pixels[0];
    return {mix(mix(mix(hash[0], hash[1]), hash[2]), hash[3]),
            differs == 0 && (width < 8 || first == repeated)};
}

} // namespace

std::vector<RowShift::Row> RowShift::rows(const std::uint8_t* plane, int stride, int width, int height,
                                          PixelRect area) {
    const PixelRect inside = area.clipped(width, height);
    std::vector<Row> rows;
    if (inside.isEmpty()) {
        return rows;
    }
    rows.reserve(static_cast<std::size_t>(inside.height));
    for (int y = inside.y; y < inside.bottom(); ++y) {
        rows.push_back(rowOf(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                                 static_cast<std::size_t>(inside.x),
                             inside.width));
    }
    return rows;
}

std::optional<int> RowShift::between(const std::vector<Row>& before, const std::vector<Row>& after,
                                     int maxShift) {
    const int count = static_cast<int>(std::min(before.size(), after.size()));
    const auto agreeing = [&](int shift, int step) {
        int rows = 0;
        for (int y = std::max(0, -shift); y < count && y + shift < count; y += step) {
            const Row& now = after[static_cast<std::size_t>(y)];
            const Row& then = before[static_cast<std::size_t>(y + shift)];
            rows += !now.flat && now.hash == then.hash ? 1 : 0;
        }
        return rows;
    };
    // Every shift against a sample of the rows, then those that came near the best against all of them
    // (within a line of text, neighbouring shifts match the same sampled rows).
    constexpr int sampleStep = 8;
    const int reach = std::min(maxShift, count - 1);
    std::vector<int> sampled(static_cast<std::size_t>(2 * std::max(reach, 0) + 1), 0);
    int bestSampled = 0;
    for (int shift = -reach; shift <= reach; ++shift) {
        if (shift != 0) {
            int& rows = sampled[static_cast<std::size_t>(shift + reach)];
            rows = agreeing(shift, sampleStep);
            bestSampled = std::max(bestSampled, rows);
        }
    }
    int best = 0;
    int moved = 0;
    for (int shift = -reach; shift <= reach && bestSampled > 0; ++shift) {
        if (sampled[static_cast<std::size_t>(shift + reach)] * 2 >= bestSampled) {
            if (const int rows = agreeing(shift, 1); rows > moved) {
                best = shift;
                moved = rows;
            }
        }
    }
    const auto varied =
        std::count_if(after.begin(), after.begin() + count, [](const Row& row) { return !row.flat; });
    // Most of the rows with content must have come from elsewhere, and more of them than stayed in place.
    if (moved < minimumAgreeingRows || moved * 2 < varied || moved <= agreeing(0, 1)) {
        return std::nullopt;
    }
    return best;
}

} // namespace orvant
