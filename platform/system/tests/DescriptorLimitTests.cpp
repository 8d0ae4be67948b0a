/*
 * Lowers this process's soft limit on open descriptors to 512, checks that one call lifts it to
 * the hard limit and that a second call returns the same value, then puts the original limits
 * back.
 */
#include "platform/system/DescriptorLimit.h"

#include <gtest/gtest.h>

namespace orvant::system {
namespace {

TEST(DescriptorLimit, TheSoftLimitRisesToTheHardOne) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_GT(original.rlim_max, 512u);
    const rlimit lowered{512, original.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(raiseDescriptorLimit(), original.rlim_max);
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, original.rlim_max);
    EXPECT_EQ(now.rlim_max, original.rlim_max);
    EXPECT_EQ(raiseDescriptorLimit(), original.rlim_max); // already there
    ::setrlimit(RLIMIT_NOFILE, &original);
}

} // namespace
} // namespace orvant::system
