/*
 * Checks the key translation first at chosen usages and gaps, then across the whole 16-bit range,
 * and finally against the separate desktop key map. The full sweeps catch a pair added to one map
 * but not to the other.
 */
#include "OrvantInput/MacKeyCodeMap.h"
#include "platform/input/HidEvdevKeyMap.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

TEST(MacKeyCodeMap, KnownVectorsAndGaps) {
    struct Case {
        std::uint16_t usage;
        std::optional<std::uint16_t> keyCode;
    };
    // The usages without a key code sit in and around the table's blocks, such as 50 between 49
    // and 51, or 232 just after the modifiers.
    const Case cases[] = {
        {4, 0},       {29, 6},      {30, 18},     {39, 29},           {40, 36},           {44, 49},
        {57, 57},     {58, 122},    {69, 111},    {73, 114},          {82, 126},          {224, 59},
        {227, 55},    {231, 54},    {255, 63},    {0, std::nullopt},  {50, std::nullopt}, {70, std::nullopt},
        {72, std::nullopt}, {83, std::nullopt}, {100, std::nullopt}, {232, std::nullopt}, {254, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacKeyCodeMap::keyCode(c.usage), c.keyCode) << "usage " << c.usage;
    }
    EXPECT_EQ(MacKeyCodeMap::hidUsage(63), 255);
}

TEST(MacKeyCodeMap, EveryPairRoundTripsAndModifiersComeOnlyFromModifierUsages) {
    int pairs = 0;
    // The counter is wider than 16 bits on purpose: a std::uint16_t would wrap from 65535 to 0 and
    // the loop would not end.
    for (unsigned usage = 0; usage <= 0xffff; ++usage) {
        auto keyCode = MacKeyCodeMap::keyCode(static_cast<std::uint16_t>(usage));
        if (!keyCode) {
            continue;
        }
        ++pairs;
        // Two usages sharing a key code fail here, because the reverse map keeps just one of them.
        EXPECT_EQ(MacKeyCodeMap::hidUsage(*keyCode), usage);
        // Key codes 54 to 63 must belong exactly to Caps Lock (57), the eight modifiers (224 to
        // 231) and fn (255).
        const bool modifierKey = *keyCode >= 54 && *keyCode <= 63;
        const bool modifierUsage = usage == 57 || (usage >= 224 && usage <= 231) || usage == 255;
        EXPECT_EQ(modifierKey, modifierUsage) << "usage " << usage;
    }
    EXPECT_EQ(pairs, 84);
}

TEST(HidEvdevKeyMap, EveryMappedUsageHasADesktopKeyExceptFn) {
    for (unsigned usage = 0; usage <= 0xffff; ++usage) {
        const auto u = static_cast<std::uint16_t>(usage);
        // Usage 255 is the one allowed difference: it has a key code here but must have no evdev
        // key.
        EXPECT_EQ(input::evdevKeyCode(u).has_value(), MacKeyCodeMap::keyCode(u).has_value() && u != 255)
            << "usage " << usage;
    }
}

} // namespace
} // namespace orvant
