/*
 * Generates two session bindings in a row and checks their sizes, their version bits and that they
 * share neither id nor token.
 */
#include "transport/MediaSessionCredentials.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

TEST(MediaSessionCredentialsTest, EachCallMakesAFreshVersion4Binding) {
    MediaSessionBinding first = MediaSessionCredentials::generate();
    MediaSessionBinding second = MediaSessionCredentials::generate();
    for (const MediaSessionBinding* binding : {&first, &second}) {
        // Asserted because bytes 6 and 8 are indexed below.
        ASSERT_EQ(binding->sessionID().size(), 16u);
        EXPECT_EQ(binding->token().size(), 32u);
        // In a UUID the high half of byte 6 holds the version, here 4, and the top two bits of
        // byte 8 hold the variant, binary 10.
        EXPECT_EQ(binding->sessionID()[6] & 0xF0, 0x40);
        EXPECT_EQ(binding->sessionID()[8] & 0xC0, 0x80);
    }
    EXPECT_NE(first.sessionID(), second.sessionID());
    EXPECT_NE(first.token(), second.token());
}

} // namespace
} // namespace orvant
