/*
 * Checks how the injector turns pointer, keyboard and scroll events into calls on a desktop
 * backend. All tests but the lifecycle one build a Harness, pass events to inject() and read back
 * what the fake backend recorded. Time moves only when a test advances the fake clock, which makes
 * click intervals and the life of the cached permission exact. Refused events must throw an
 * InputInjectionError and leave the backend's record as it was.
 */
#include "input/InputInjectionError.h"
#include "input/InputInjector.h"
#include "platform/input/testing/FakeInjectionBackend.h"
#include "platform/runtime/testing/ExpectError.h"
#include "platform/runtime/testing/FakeClock.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace orvant {
namespace {

using input::testing::FakeInjectionBackend;

constexpr std::uint32_t displayID = 77;
// Top of the normalised range, 2^32 - 1. It stands for the far edge of a display, as 0 stands for
// the near one.
constexpr std::uint32_t full = 4294967295u;

// An injector over a recording backend, with a clock and a permission the test controls.
struct Harness {
    // Declaration order matters: accessibility takes the clock, and the injector's initialiser
    // calls dependencies(), which reads the backend, the clock and accessibility. All three must
    // therefore be declared before the injector.
    std::shared_ptr<FakeInjectionBackend> backend = std::make_shared<FakeInjectionBackend>();
    runtime::testing::FakeClock clock;
    bool permitted = true;
    // Counts real permission questions; an answer served from the cache leaves it alone.
    int probes = 0;
    int toggles = 0;
    // This lambda and the one in dependencies() hold `this`, so a Harness has to stay where it was
    // built. A copy would go on counting into the original.
    AccessibilityStatus accessibility{[this] {
                                          ++probes;
                                          return permitted;
                                      },
                                      clock};
    InputInjector injector{dependencies()};

    // The pixels run from (100, 50) to (2019, 1129), since the last ones are 100 + 1920 - 1 and 50
    // + 1080 - 1. With an origin away from zero, a forgotten offset shows up in the results.
    Harness() { backend->displays[displayID] = {100, 50, 1920, 1080}; }

    void advance(double seconds) {
        clock.advance(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }

    InputInjector::Dependencies dependencies() {
        InputInjector::Dependencies d;
        d.backend = backend;
        d.accessibility = &accessibility;
        d.clock = &clock;
        d.toggleInputSource = [this] {
            ++toggles;
        };
        return d;
    }
};

// Dependencies without a fake clock or a toggle counter, for tests that need neither. Only the
// address of the accessibility object is stored, so it must outlive whatever is built from the
// result.
InputInjector::Dependencies over(std::shared_ptr<input::InjectionBackend> backend,
                                        AccessibilityStatus& accessibility) {
    InputInjector::Dependencies d;
    d.backend = std::move(backend);
    d.accessibility = &accessibility;
    d.toggleInputSource = [] {
    };
    return d;
}

PointerInputEvent pointer(PointerEventKind kind, std::uint32_t x, std::uint32_t y,
                          PointerButton button = {}) {
    PointerInputEvent event;
    event.kind = kind;
    event.normalizedX = x;
    event.normalizedY = y;
    event.button = button;
    return event;
}

// The characters travel inside the event, while the text that takes precedence over them is the
// second argument of inject().
KeyboardInputEvent key(std::uint16_t usage, bool isDown, KeyboardModifiers modifiers = {},
                       std::optional<std::string> characters = std::nullopt) {
    KeyboardInputEvent event;
    event.hidUsage = usage;
    event.isDown = isDown;
    event.modifiers = modifiers;
    event.characters = std::move(characters);
    return event;
}

TEST(InjectorPointer, NormalisedCoordinatesLandOnTheDisplaysPixelsAndRelativeMovesStopAtItsEdges) {
    Harness h;
    // The far corner has to land on the last pixel, 2019 and 1129, not one past it.
    h.injector.inject(pointer(PointerEventKind::absoluteMove, full, full), displayID);
    h.injector.inject(pointer(PointerEventKind::absoluteMove, 0, 0), displayID);
    // Points fall on the pixel that holds them: a quarter of 1080 is row 270 only from its exact value on.
    h.injector.inject(pointer(PointerEventKind::absoluteMove, full / 2, full / 4), displayID);
    // On the x axis, full / 2 is just under one half, so it falls at 959.9999 of 1920 and gives
    // 100 + 959 = 1059. On the y axis, full / 4 gives row 269 and y = 319, while one unit more
    // reaches row 270 and y = 320.
    h.injector.inject(pointer(PointerEventKind::absoluteMove, full / 2, full / 4 + 1), displayID);
    // Relative moves start from the last position, (1059, 320). The first goes to x = 6059, held
    // at 2019, and y = 317. The second goes to x = 2019 - 30 = 1989, and y is held at the top
    // edge, 50. The overshoot is not remembered, or the step back by 30 would still end at 2019.
    PointerInputEvent relative = pointer(PointerEventKind::relativeMove, 0, 0);
    relative.deltaX = 5000;
    relative.deltaY = -3;
    h.injector.inject(relative, displayID);
    relative.deltaX = -30;
    relative.deltaY = -5000;
    h.injector.inject(relative, displayID);
    const std::vector<input::ScreenPoint> expected{{2019, 1129}, {100, 50},   {1059, 319},
                                                   {1059, 320},  {2019, 317}, {1989, 50}};
    EXPECT_EQ(h.backend->moves, expected);
}

TEST(InjectorPointer, ButtonsMapToDesktopButtonsAndButtonDownsAskForActivation) {
    Harness h;
    const std::pair<PointerButton, input::DesktopButton> buttons[] = {{PointerButton::left, 1},
                                                                      {PointerButton::center, 2},
                                                                      {PointerButton::right, 3},
                                                                      {PointerButton::button4, 8},
                                                                      {PointerButton::button5, 9}};
    for (auto [button, desktop] : buttons) {
        // A second between presses keeps each button out of the previous one's click series.
        h.advance(1);
        h.injector.inject(pointer(PointerEventKind::buttonDown, 0, 0, button), displayID);
        h.injector.inject(pointer(PointerEventKind::buttonUp, 0, 0, button), displayID);
        // Stops the test before rbegin()[1] could read past the start of a list that is too short.
        ASSERT_GE(h.backend->buttons.size(), 2u);
        EXPECT_EQ(h.backend->buttons.rbegin()[1].button, desktop);
        EXPECT_TRUE(h.backend->buttons.rbegin()[1].isDown);
        EXPECT_EQ(h.backend->buttons.back().button, desktop);
        EXPECT_FALSE(h.backend->buttons.back().isDown);
    }
    const auto activations = h.backend->awaitActivations(5);
    // Normalised (0, 0) is the display's origin, so each of the five presses asks for activation
    // at (100, 50).
    EXPECT_EQ(activations, std::vector<input::ScreenPoint>(5, input::ScreenPoint{100, 50}));
}

TEST(InjectorPointer, ClickCountsFollowTimeAndDistanceWhicheverButton) {
    struct Press {
        double time;
        double x;
        PointerButton button;
        int count;
    };
    // Display 1920 wide from x = 100: a normalised x maps to pixel 100 + x / full * 1920.
    const Press presses[] = {
        {0.0, 0, PointerButton::left, 1},     {0.25, 5, PointerButton::left, 2},
        {0.5, 5, PointerButton::left, 3},     {0.75, 5, PointerButton::left, 3},
        {1.125, 5, PointerButton::left, 1},   // 0.375 s later
        {1.25, 11.5, PointerButton::left, 1}, // 6.5 points away
        {1.375, 17, PointerButton::right, 2}, // another button continues the series
        {1.5, 23.5, PointerButton::left, 1},
    };
    Harness h;
    double elapsed = 0;
    for (const auto& p : presses) {
        // The table holds absolute times and the clock takes steps, so only the difference is
        // added. The times are multiples of 1/8 s, which a double holds exactly, so no rounding
        // error builds up near the limit.
        h.advance(p.time - elapsed);
        elapsed = p.time;
        const auto x = static_cast<std::uint32_t>(p.x / 1920 * full);
        h.injector.inject(pointer(PointerEventKind::buttonDown, x, 0, p.button), displayID);
        EXPECT_EQ(h.backend->buttons.back().clickCount, p.count) << "press at " << p.time;
        h.injector.inject(pointer(PointerEventKind::buttonUp, x, 0, p.button), displayID);
        // A release repeats the count of its press and does not advance the series.
        EXPECT_EQ(h.backend->buttons.back().clickCount, p.count) << "its release";
    }
}

TEST(InjectorPointer, DisplaysWithoutBoundsAreRefusedAndNothingIsPosted) {
    Harness h;
    // Display 6 is known but has zero width; display 5 was never registered. Both get the same
    // error, carrying the id that was asked for.
    h.backend->displays[6] = {0, 0, 0, 1080};
    for (std::uint32_t id : {5u, 6u}) {
        auto error = testing::errorOf<InputInjectionError>(
            [&] { h.injector.inject(pointer(PointerEventKind::buttonDown, 0, 0), id); });
        EXPECT_EQ(error, InputInjectionError::displayUnavailable(id));
    }
    EXPECT_STREQ(InputInjectionError::displayUnavailable(5).what(), "display 5 has no usable bounds");
    EXPECT_EQ(h.backend->postedCount(), 0u);
}

TEST(InjectorPermission, TheAnswerIsCachedForTwoSecondsUnlessThePermissionIsAskedForAgain) {
    Harness h;
    const auto move = pointer(PointerEventKind::absoluteMove, 0, 0);
    h.injector.inject(move, displayID);
    // The permission is withdrawn behind the cache's back. At 1.5 s the answer from time 0 still
    // holds; at exactly 2.0 s it has expired, so the second probe runs and finds the refusal.
    h.permitted = false;
    h.advance(1.5);
    h.injector.inject(move, displayID); // still the cached answer
    h.advance(0.5);
    try {
        h.injector.inject(move, displayID);
        FAIL() << "injected without permission";
    } catch (const InputInjectionError& error) {
        EXPECT_EQ(error.errorCase(), InputInjectionErrorCase::accessibilityDenied);
        EXPECT_STREQ(error.what(), "Accessibility permission is not granted");
    }
    EXPECT_EQ(h.backend->moves.size(), 2u);
    EXPECT_THROW(h.injector.inject(key(4, true), std::nullopt), InputInjectionError);
    ScrollInputEvent scroll;
    // 65536 is 1.0 in 16.16 fixed point, a whole line, so rounding to zero cannot be the reason
    // that nothing is posted.
    scroll.deltaYFixed16_16 = 65536;
    EXPECT_THROW(h.injector.inject(scroll), InputInjectionError);
    EXPECT_EQ(h.backend->postedCount(), 2u);

    // A prompting question reaches the desktop at once and refreshes the cache.
    h.permitted = true;
    EXPECT_TRUE(h.accessibility.granted(true));
    h.injector.inject(move, displayID);
    // One probe at time 0, one at 2 s and one for the prompting question. The key and scroll
    // refusals used the cached denial, and the last move used the refreshed grant.
    EXPECT_EQ(h.probes, 3);
}

TEST(InjectorKeyboard, CommandChordsBecomeControlChordsWhileCommandKeysStaySuper) {
    Harness h;
    // HID usage 227 is the left command key and 6 is the letter C. The command key itself goes out
    // as Super, but a letter pressed with the command modifier is posted with control held.
    h.injector.inject(key(227, true), std::nullopt);
    h.injector.inject(key(6, true, KeyboardModifiers::command, "c"), std::nullopt);
    h.injector.inject(key(6, false, KeyboardModifiers::command), std::nullopt);
    h.injector.inject(key(227, false), std::nullopt);
    ASSERT_EQ(h.backend->keys.size(), 4u);
    EXPECT_EQ(h.backend->keys[0].evdevCode, KEY_LEFTMETA);
    EXPECT_TRUE(h.backend->keys[0].isModifierKey);
    const auto& c = h.backend->keys[1];
    EXPECT_EQ(c.evdevCode, KEY_C);
    EXPECT_FALSE(c.isModifierKey);
    // The first three flags are shift, control and option, in that order. Command sets the control
    // flag here and leaves the fourth one clear.
    EXPECT_EQ(c.modifiers, (input::HeldModifiers{false, true, false, false}));
    // The event brought "c" as its characters, yet a chord must not type text as well.
    EXPECT_TRUE(c.text.empty());
    EXPECT_FALSE(h.backend->keys[3].isDown);
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(InjectorKeyboard, TextOnKeyDownFollowsTheTextAndModifierRules) {
    struct Case {
        const char* name;
        KeyboardModifiers modifiers;
        std::optional<std::string> characters;
        std::optional<std::string> text;
        std::u32string expected;
        input::HeldModifiers held;
    };
    // An absent text and an empty one differ: only the absent one lets the event's characters
    // stand in. The limit counts UTF-8 bytes and may be filled exactly, as 2048 × 2 bytes for "ё"
    // make 4096.
    const Case cases[] = {
        {"text alone", {}, "a", "ж", U"ж", {}},
        {"text with shift and option",
         KeyboardModifiers::of({KeyboardModifiers::shift, KeyboardModifiers::option}),
         std::nullopt,
         "Å",
         U"Å",
         {true, false, true, false}},
        {"command suppresses text", KeyboardModifiers::command, "a", "ж", U"", {false, true, false, false}},
        {"control suppresses text", KeyboardModifiers::control, "a", "ж", U"", {false, true, false, false}},
        {"empty text does not fall back", {}, "a", "", U"", {}},
        {"no text falls back to the characters", {}, "ё", std::nullopt, U"ё", {}},
        {"several characters", {}, std::nullopt, "👍🏽", U"👍🏽", {}},
        // 1 + 2 × 2047 bytes fit in 4096; the next "ж" would not, and neither would any of the rest.
        {"text beyond 4 KiB is dropped at a character boundary",
         {},
         std::nullopt,
         "a" + repeated("ж", 5000),
         U"a" + std::u32string(2047, U'ж'),
         {}},
        {"characters beyond 4 KiB too",
         {},
         repeated("ё", 3000),
         std::nullopt,
         std::u32string(2048, U'ё'),
         {}},
    };
    for (const auto& c : cases) {
        // A new harness for each case keeps keys and modifiers of one case out of the next.
        Harness h;
        h.injector.inject(key(4, true, c.modifiers, c.characters), c.text);
        h.injector.inject(key(4, false, c.modifiers, c.characters), c.text);
        ASSERT_EQ(h.backend->keys.size(), 2u) << c.name;
        EXPECT_EQ(h.backend->keys[0].text, c.expected) << c.name;
        EXPECT_EQ(h.backend->keys[0].modifiers, c.held) << c.name;
        EXPECT_TRUE(h.backend->keys[1].text.empty()) << c.name << ": a key-up carries no text";
    }
}

TEST(InjectorKeyboard, SourceSwitchChordsSwitchOnceEvenWhenTheDesktopSwitchesToo) {
    struct Case {
        const char* name;
        KeyboardInputEvent event;
        bool desktopSwitches;
        int toggles;
        std::size_t posted;
    };
    // Usage 57 is caps lock and 44 is space. The injector toggles on the key-down only, and leaves
    // the switch alone when the backend reports that the desktop made it, or one press would
    // switch twice and end on the old source. Usage 255 has no desktop key, so it toggles without
    // posting anything.
    const Case cases[] = {
        {"caps lock down", key(57, true), false, 1, 1},
        {"caps lock up", key(57, false), false, 0, 1},
        {"caps lock the desktop also switches on", key(57, true), true, 0, 1},
        {"command space", key(44, true, KeyboardModifiers::command), false, 1, 1},
        {"control space", key(44, true, KeyboardModifiers::control), false, 1, 1},
        {"control space the desktop switches on", key(44, true, KeyboardModifiers::control), true, 0, 1},
        {"space alone", key(44, true), false, 0, 1},
        {"space up with command", key(44, false, KeyboardModifiers::command), false, 0, 1},
        {"fn down: no desktop key", key(255, true), false, 1, 0},
        {"fn up", key(255, false), false, 0, 0},
    };
    for (const auto& c : cases) {
        Harness h;
        h.backend->desktopSwitchesLayout = c.desktopSwitches;
        h.injector.inject(c.event, std::nullopt);
        EXPECT_EQ(h.toggles, c.toggles) << c.name;
        EXPECT_EQ(h.backend->keys.size(), c.posted) << c.name;
    }
    Harness h;
    h.injector.inject(key(44, true, KeyboardModifiers::command), std::nullopt);
    EXPECT_EQ(h.backend->keys[0].evdevCode, KEY_SPACE);
    // The posted key asks the backend to watch for a layout switch, which is how the injector
    // learns whether to toggle itself.
    EXPECT_TRUE(h.backend->keys[0].watchLayoutSwitch);
    EXPECT_TRUE(h.backend->keys[0].modifiers.control);
    h.injector.inject(key(57, true), std::nullopt);
    EXPECT_TRUE(h.backend->keys[1].isModifierKey);
}

TEST(InjectorKeyboard, UnknownUsagesAreRefusedBeforeAnythingSwitchesOrIsPosted) {
    Harness h;
    // The command modifier is held so that a chord is in play while the key lookup fails; the
    // lookup must come first.
    for (std::uint16_t usage : {0, 50, 70, 100, 232}) {
        auto error = testing::errorOf<InputInjectionError>(
            [&] { h.injector.inject(key(usage, true, KeyboardModifiers::command), std::nullopt); });
        EXPECT_EQ(error, InputInjectionError::unsupportedHIDUsage(usage));
    }
    EXPECT_STREQ(InputInjectionError::unsupportedHIDUsage(50).what(), "unsupported USB HID usage 50");
    EXPECT_EQ(h.toggles, 0);
    EXPECT_EQ(h.backend->postedCount(), 0u);
}

// Recorded pairs hold the vertical clicks first and the horizontal ones second, the reverse of the
// lambda's dx, dy arguments.
TEST(InjectorScroll, LinesRoundHalvesAwayFromZeroAndPixelsAccumulateToClicks) {
    Harness h;
    auto scroll = [&](std::int32_t dx, std::int32_t dy, bool precise) {
        ScrollInputEvent event;
        event.deltaXFixed16_16 = dx;
        event.deltaYFixed16_16 = dy;
        event.precise = precise;
        h.injector.inject(event);
    };
    // 98304 / 65536 is 1.5 lines, which rounds to 2, and -1.5 rounds to -2. 32767 is just under
    // half a line and rounds to 0, so no call is made at all.
    scroll(0, 98304, false);
    scroll(-98304, -98304, false);
    scroll(32767, -32767, false); // under half a line: nothing
    EXPECT_EQ(h.backend->scrolls, (std::vector<std::pair<int, int>>{{2, 0}, {-2, -2}}));

    h.backend->scrolls.clear();
    // 32768 is half a pixel when precise. After 39 events the sum is 19.5 pixels and nothing is
    // sent; the 40th brings it to 20, which is one click and leaves no remainder.
    for (int i = 0; i < 39; ++i) {
        scroll(0, 32768, true);
    }
    EXPECT_TRUE(h.backend->scrolls.empty());
    scroll(0, 32768, true);
    EXPECT_EQ(h.backend->scrolls, (std::vector<std::pair<int, int>>{{1, 0}}));
    // The remainder carries: 15 + 15 pixels make one click and leave 10.
    scroll(-15 * 65536, 15 * 65536, true);
    scroll(-15 * 65536, 15 * 65536, true);
    // The 10 pixels left over vertically plus these 10 make another click. The horizontal
    // remainder of -10 stays, since dx is 0.
    scroll(0, 10 * 65536, true);
    EXPECT_EQ(h.backend->scrolls, (std::vector<std::pair<int, int>>{{1, 0}, {1, -1}, {1, 0}}));
}

TEST(InjectorLifecycle, ReleaseAllReachesTheDesktopAndReleasingTheInjectorReleasesToo) {
    auto backend = std::make_shared<FakeInjectionBackend>();
    AccessibilityStatus accessibility([] { return true; });
    {
        InputInjector injector(over(backend, accessibility));
        injector.releaseAll();
        EXPECT_EQ(backend->releaseAllCalls, 1);
    }
    // The explicit call was the first; the destructor at the end of the block made the second, so
    // keys held at that moment do not stay down.
    EXPECT_EQ(backend->releaseAllCalls, 2);

    // Without a desktop every operation is refused as missing permission.
    InputInjector none(over(nullptr, accessibility));
    EXPECT_THROW(none.inject(pointer(PointerEventKind::absoluteMove, 0, 0), displayID), InputInjectionError);
    // Unlike inject(), releaseAll() must not throw when there is no backend.
    none.releaseAll();
}

} // namespace
} // namespace orvant
