/*
 * Drives the manager with pointer positions against an in-memory dock and compares the full list
 * of auto-hide switches after each stage. Comparing the whole list, not just the last state, also
 * catches redundant switches. The cases cover the exact distances for each edge, a setting the
 * user made, cleanup and destruction, and missing dock functions.
 */
#include "OrvantInput/DockAutoRevealManager.h"

#include <gtest/gtest.h>
#include <vector>

namespace orvant {
namespace {

// A dock held in memory: records every auto-hide switch.
struct FakeDock {
    bool autoHide = true;
    std::int32_t orientation = 2;
    std::vector<bool> sets;

    // The returned functions capture this, so the dock must stay in place and outlive any manager
    // holding them: the manager's destructor may still call them.
    input::DockFunctions functions() {
        return {[this](bool enabled) {
                    sets.push_back(enabled);
                    autoHide = enabled;
                },
                [this] { return autoHide; },
                [this](std::int32_t* o, std::int32_t* pinning) {
                    *o = orientation;
                    *pinning = 0;
                }};
    }
};

TEST(DockAutoRevealManager, RevealsAtTheEdgeAndRestoresWellAwayFromIt) {
    const InputRect display{0, 0, 1920, 1080};
    struct Step {
        InputPoint pointer;
        std::vector<bool> setsSoFar;
    };
    struct Case {
        const char* name;
        std::int32_t orientation;
        std::vector<Step> steps;
    };
    // An unchanged list means the move switched nothing. For the bottom edge, 1077 is short of
    // 1080 - 2, 1078 reveals, 996 is still within 85 of the edge, and 994 restores. The left and
    // right cases also stop exactly on the 85 limit, at 85 and 1835, where nothing may happen yet.
    const Case cases[] = {
        {"bottom", 2, {{{500, 1077}, {}}, {{500, 1078}, {false}}, {{500, 996}, {false}}, {{500, 994}, {false, true}}}},
        {"left", 1, {{{3, 500}, {}}, {{2, 500}, {false}}, {{85, 500}, {false}}, {{86, 500}, {false, true}}}},
        {"right", 3, {{{1917, 500}, {}}, {{1918, 500}, {false}}, {{1835, 500}, {false}}, {{1834, 500}, {false, true}}}},
        {"unknown orientation is the bottom", 7, {{{0, 1080}, {false}}}},
    };
    for (const auto& c : cases) {
        // Declared before the manager, so it is destroyed after it; the last case ends revealed,
        // and its manager still switches this dock while being released.
        FakeDock dock;
        dock.orientation = c.orientation;
        DockAutoRevealManager manager(dock.functions());
        for (const auto& step : c.steps) {
            manager.onPointerMove(step.pointer, display);
            EXPECT_EQ(dock.sets, step.setsSoFar) << c.name << " at " << step.pointer.x << "," << step.pointer.y;
        }
    }
}

TEST(DockAutoRevealManager, LeavesAUsersOwnSettingAndRestoresOnceOnCleanup) {
    const InputRect display{0, 0, 1920, 1080};
    {
        FakeDock dock;
        dock.autoHide = false;
        DockAutoRevealManager manager(dock.functions());
        // The move to y 0 would trigger a restore if the manager wrongly believed it had revealed
        // this dock.
        for (double y : {1080.0, 1079.0, 0.0, 1080.0}) {
            manager.onPointerMove({10, y}, display);
        }
        manager.cleanup();
        EXPECT_TRUE(dock.sets.empty());
    }
    FakeDock dock;
    {
        DockAutoRevealManager manager(dock.functions());
        manager.cleanup();
        EXPECT_TRUE(dock.sets.empty());
        manager.onPointerMove({10, 1080}, display);
        manager.cleanup();
        manager.cleanup();
        EXPECT_EQ(dock.sets, (std::vector<bool>{false, true}));
        // Leaves the dock revealed at the end of the scope, so that the destructor has something
        // to restore.
        manager.onPointerMove({10, 1080}, display);
    }
    // Released while revealed: restored once more.
    EXPECT_EQ(dock.sets, (std::vector<bool>{false, true, false, true}));
}

TEST(DockAutoRevealManager, WithoutDockFunctionsNothingHappens) {
    DockAutoRevealManager manager;
    manager.onPointerMove({0, 1080}, {0, 0, 1920, 1080});
    manager.cleanup();
    FakeDock dock;
    auto partial = dock.functions();
    // Without the getter the manager could not tell whether auto-hide was on beforehand, so it
    // must not reveal even though the setter works.
    partial.getAutoHideEnabled = nullptr;
    DockAutoRevealManager withoutGet(partial);
    withoutGet.onPointerMove({0, 1080}, {0, 0, 1920, 1080});
    EXPECT_TRUE(dock.sets.empty());
}

} // namespace
} // namespace orvant
