#include "platform/x11/DisplayAccess.h"
#include "platform/x11/testing/TestDisplay.h"

#include <gtest/gtest.h>

namespace orvant::x11 {
namespace {

TEST(DisplayAccessTest, TheTestDisplayAllowsInputAndCapture) {
    auto display = testing::TestDisplay::open();
    EXPECT_EQ(probeDisplayAccess(), (DisplayAccess{true, true}));
}

TEST(DisplayAccessTest, AnUnreachableDisplayAllowsNothing) {
    // A local display number no server listens on: the socket is missing, nothing leaves the machine.
    EXPECT_EQ(probeDisplayAccess(":64999"), (DisplayAccess{false, false}));
}

} // namespace
} // namespace orvant::x11
