#include "platform/x11/testing/TestDisplay.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace orvant::x11 {
namespace {

// setxkbmap is tried three times before a fixture's set-up fails, and the failure names every attempt;
// the layouts in force stay usable afterwards.
TEST(TestDisplay, ALayoutSetxkbmapCannotLoadFailsAfterThreeAttemptsNamingEach) {
    auto display = testing::TestDisplay::open();
    ::testing::internal::CaptureStderr();
    try {
        display.setKeyboardLayouts("orvant-no-such-layout");
        ADD_FAILURE() << "an unknown layout was set";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("failed 3 times"), std::string::npos) << message;
        EXPECT_NE(message.find("attempt 3:"), std::string::npos) << message;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("(attempt 2 of 3), trying again"), std::string::npos) << log;
    EXPECT_EQ(log.find("(attempt 3 of 3)"), std::string::npos) << log;
    display.setKeyboardLayouts("us");
}

} // namespace
} // namespace orvant::x11
