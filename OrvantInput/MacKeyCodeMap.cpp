#include "OrvantInput/MacKeyCodeMap.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace orvant {
namespace {

constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 84> table{{
    // A to Z
    {4, 0},    {5, 11},   {6, 8},    {7, 2},    {8, 14},   {9, 3},    {10, 5},   {11, 4},   {12, 34},
    {13, 38},  {14, 40},  {15, 37},  {16, 46},  {17, 45},  {18, 31},  {19, 35},  {20, 12},  {21, 15},
    {22, 1},   {23, 17},  {24, 32},  {25, 9},   {26, 13},  {27, 7},   {28, 16},  {29, 6},
    // 1 to 9, 0
    {30, 18},  {31, 19},  {32, 20},  {33, 21},  {34, 23},  {35, 22},  {36, 26},  {37, 28},  {38, 25},
    {39, 29},
    // Return, Escape, Backspace, Tab, Space, Minus, Equal, brackets, Backslash
    {40, 36},  {41, 53},  {42, 51},  {43, 48},  {44, 49},  {45, 27},  {46, 24},  {47, 33},  {48, 30},
    {49, 42},
    // Semicolon, Apostrophe, Grave accent, Comma, Period, Slash, Caps Lock
    {51, 41},  {52, 39},  {53, 50},  {54, 43},  {55, 47},  {56, 44},  {57, 57},
    // F1 to F12
    {58, 122}, {59, 120}, {60, 99},  {61, 118}, {62, 96},  {63, 97},  {64, 98},  {65, 100}, {66, 101},
    {67, 109}, {68, 103}, {69, 111},
    // Insert (the Help key), Home, Page Up, Delete Forward, End, Page Down, arrows
    {73, 114}, {74, 115}, {75, 116}, {76, 117}, {77, 119}, {78, 121}, {79, 124}, {80, 123}, {81, 125},
    {82, 126},
    // Left and right Control, Shift, Option, Command
    {224, 59}, {225, 56}, {226, 58}, {227, 55}, {228, 62}, {229, 60}, {230, 61}, {231, 54},
    // fn (Globe)
    {255, 63},
}};

using Map = std::unordered_map<std::uint16_t, std::uint16_t>;

const Map& usageToKeyCode() {
    static const Map map = [] {
        Map built;
        built.reserve(table.size());
        for (const auto& [usage, keyCode] : table) {
            built.emplace(usage, keyCode);
        }
        return built;
    }();
    return map;
}

const Map& keyCodeToUsage() {
    static const Map map = [] {
        Map built;
        for (const auto& [usage, keyCode] : usageToKeyCode()) {
            built.emplace(keyCode, usage);
        }
        return built;
    }();
    return map;
}

std::optional<std::uint16_t> find(const Map& map, std::uint16_t key) {
    if (auto found = map.find(key); found != map.end()) {
        return found->second;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint16_t> MacKeyCodeMap::keyCode(std::uint16_t hidUsage) {
    return find(usageToKeyCode(), hidUsage);
}

std::optional<std::uint16_t> MacKeyCodeMap::hidUsage(std::uint16_t keyCode) {
    return find(keyCodeToUsage(), keyCode);
}

} // namespace orvant
