/*
 * Checks the translation from HID usages to desktop keys twice: directly through evdevKeyCode() on
 * chosen values, then through a whole InputInjector on every 16-bit usage. The second test swaps
 * in a backend that records key requests, so no display is needed and each call can be judged by
 * how the record grew.
 */
#include "input/InputInjectionError.h"
#include "input/InputInjector.h"
#include "platform/input/HidEvdevKeyMap.h"
#include "platform/input/testing/FakeInjectionBackend.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <set>

namespace orvant {
namespace {

// The empty cases pin down the holes: a usage without a key must give no code, not a neighbour's.
// 255 is among them because the injector handles it apart from this map.
TEST(HidEvdevKeyMap, KnownVectorsAndGaps) {
    struct Case {
        std::uint16_t usage;
        std::optional<std::uint16_t> code;
    };
    const Case cases[] = {
        {4, KEY_A},           {29, KEY_Z},         {30, KEY_1},         {39, KEY_0},        {40, KEY_ENTER},
        {44, KEY_SPACE},      {57, KEY_CAPSLOCK},  {58, KEY_F1},        {69, KEY_F12},      {73, KEY_INSERT},
        {82, KEY_UP},         {224, KEY_LEFTCTRL}, {227, KEY_LEFTMETA}, {231, KEY_RIGHTMETA},
        {0, std::nullopt},    {50, std::nullopt},  {70, std::nullopt},  {72, std::nullopt}, {83, std::nullopt},
        {100, std::nullopt},  {232, std::nullopt}, {254, std::nullopt}, {255, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input::evdevKeyCode(c.usage), c.code) << "usage " << c.usage;
    }
}

// Every usage viewers may send reaches the desktop as a key of its own, the fn key (255) only as the
// input-source switch; modifiers are exactly Caps Lock and the eight modifier usages; anything else is
// refused as unsupported.
TEST(InjectorKeyboard, EveryKnownUsageIsOneDesktopKeyAndModifiersComeOnlyFromModifierUsages) {
    auto backend = std::make_shared<input::testing::FakeInjectionBackend>();
    AccessibilityStatus accessibility{[] {
        return true;
    }};
    int toggles = 0;
    InputInjector::Dependencies dependencies;
    dependencies.backend = backend;
    dependencies.accessibility = &accessibility;
    dependencies.toggleInputSource = [&toggles] {
        ++toggles;
    };
    InputInjector injector(std::move(dependencies));
    std::set<std::uint16_t> codes;
    int accepted = 0;
    // The counter is wider than the 16-bit usage; a uint16_t would wrap to 0 after 0xffff and the
    // loop would never end.
    for (unsigned usage = 0; usage <= 0xffff; ++usage) {
        KeyboardInputEvent event;
        event.hidUsage = static_cast<std::uint16_t>(usage);
        // Key-ups alone are sent, so no key is held from one usage to the next and usage 255 does
        // not fire the toggle.
        event.isDown = false;
        const std::size_t before = backend->keys.size();
        try {
            injector.inject(event, std::nullopt);
        } catch (const InputInjectionError& error) {
            EXPECT_EQ(error, InputInjectionError::unsupportedHIDUsage(event.hidUsage));
            EXPECT_EQ(backend->keys.size(), before) << "usage " << usage;
            continue;
        }
        ++accepted;
        if (usage == 255) {
            EXPECT_EQ(backend->keys.size(), before) << "fn has no key here";
            continue;
        }
        ASSERT_EQ(backend->keys.size(), before + 1) << "usage " << usage;
        const input::KeyRequest& posted = backend->keys.back();
        // insert() reports false for a code seen before, which exposes two usages sharing one key.
        EXPECT_TRUE(codes.insert(posted.evdevCode).second) << "usage " << usage << " shares its key";
        const bool modifierUsage = usage == 57 || (usage >= 224 && usage <= 231);
        EXPECT_EQ(posted.isModifierKey, modifierUsage) << "usage " << usage;
    }
    // Usage 255 is counted here although it posts nothing, so the 84 accepted usages stand for 83
    // distinct keys.
    EXPECT_EQ(accepted, 84);
    EXPECT_EQ(toggles, 0) << "key-ups switch nothing";
}

} // namespace
} // namespace orvant
