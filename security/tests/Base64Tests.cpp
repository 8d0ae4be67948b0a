/*
 * Pins down both Base64 alphabets with known texts and with bytes chosen to hit the two symbols
 * that differ between them, then lists what the URL decoder takes and refuses.
 */
#include "security/Base64.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64Test, EncodesTheRfc4648VectorsInBothAlphabets) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(bytes(plain)), encoded);
        std::string url(encoded);
        // "Zg==" is cut to "Zg". For the empty text npos + 1 wraps to 0, and nothing is erased.
        url.erase(url.find_last_not_of('=') + 1);
        EXPECT_EQ(base64::encodeURL(bytes(plain)), url);
        EXPECT_EQ(base64::decodeURL(url), bytes(plain)) << url;
    }
    // These bits split into 62, 63, 62, 63, the values whose symbols differ.
    const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64::encode(high), "+/+/");
    EXPECT_EQ(base64::encodeURL(high), "-_-_");
}

TEST(Base64Test, TheURLFormAcceptsPaddingAndTheStandardAlphabetButNothingElse) {
    const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF, 0xFB};
    for (const char* text : {"-_-_-w", "-_-_-w=", "-_-_-w==", "+/+/+w=="}) {
        EXPECT_EQ(base64::decodeURL(text), high) << text;
    }
    // In turn: a lone last symbol with too few bits for a byte, a space, data after padding, and a
    // foreign character.
    for (const char* text : {"-_-_-", "-_ -_", "Zg=a", "*"}) {
        EXPECT_EQ(base64::decodeURL(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace orvant
