#include "platform/codec/RowShift.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace orvant {
namespace {

constexpr int width = 320;
constexpr int height = 240;

// A plane painted by `value` at each position.
std::vector<std::uint8_t> plane(const std::function<std::uint8_t(int, int)>& value) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * width + x] = value(x, y);
        }
    }
    return pixels;
}

// Lines of text 24 rows apart, `first` the number of the line at the top: cells of ink that differ from
// line to line, some rows of each line unlike the others, as glyphs' are.
std::uint8_t text(int first, int x, int y) {
    const int line = first + y / 24;
    const int row = y % 24;
    if (row < 4 || row >= 18) {
        return 235;
    }
    const auto cell = static_cast<std::uint32_t>((x / 6) * 1000 + line) * 2654435761u;
    return (cell >> 20) % 3 != 0 && (row % 5 != 0 || x % 3 != 0) ? 40 : 235;
}

std::vector<RowShift::Row> rows(const std::vector<std::uint8_t>& pixels,
                                PixelRect area = {0, 0, width, height}) {
    return RowShift::rows(pixels.data(), width, width, height, area);
}

TEST(RowShiftTest, FindsHowFarTextScrolledAndNothingElse) {
    const auto before = plane([](int x, int y) { return text(0, x, y); });
    struct Case {
        const char* name;
        std::function<std::uint8_t(int, int)> after;
        int maxShift;
        std::optional<int> shift;
    };
    const auto scrolled = [](int by) {
        return [by](int x, int y) {
            return y + by >= 0 && y + by < height ? text(0, x, y + by) : text(100, x, y);
        };
    };
    for (const Case& c : {
             Case{"four lines up, new text below", scrolled(96), 112, 96},
             Case{"one line down", scrolled(-24), 112, -24},
             Case{"three pixels up", scrolled(3), 112, 3},
             Case{"further than asked", scrolled(96), 64, std::nullopt},
             Case{"unchanged", [](int x, int y) { return text(0, x, y); }, 112, std::nullopt},
             Case{"moved sideways", [](int x, int y) { return text(0, x + 5, y); }, 112, std::nullopt},
             Case{"new text in place", [](int x, int y) { return text(50, x, y); }, 112, std::nullopt},
             Case{"cleared", [](int, int) { return std::uint8_t{235}; }, 112, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowShift::between(rows(before), rows(plane(c.after)), c.maxShift), c.shift);
    }
}

TEST(RowShiftTest, LooksOnlyAtTheAreaAWindowScrolledIn) {
    // A window's text scrolls by two lines beside a sidebar that stays: over whole rows nothing moved.
    const auto page = [](int scrolledBy) {
        return plane([scrolledBy](int x, int y) {
            return x < 100 ? static_cast<std::uint8_t>((x * 7 + y * 13) % 200) : text(0, x, y + scrolledBy);
        });
    };
    const auto before = page(0);
    const auto after = page(48);
    EXPECT_EQ(RowShift::between(rows(before), rows(after), 112), std::nullopt);
    const PixelRect window{100, 0, width - 100, height};
    EXPECT_EQ(RowShift::between(rows(before, window), rows(after, window), 112), 48);
}

} // namespace
} // namespace orvant
