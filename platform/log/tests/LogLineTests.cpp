/*
 * Runs a table of inputs through logLine and compares each result exactly, ordinary text included.
 */
#include "platform/log/LogLine.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

TEST(LogLine, OutsideTextStaysOnItsLine) {
    struct Case {
        std::string text;
        std::string line;
    };
    // The row with a zero byte gives its length, 3 + 1 + 4 + 1 = 9, because a string built from
    // the literal alone would end at that byte.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0bell\x07", 9), "nul\\u0000bell\\u0007"},
        {"del\x7F", "del\\u007f"},
        {"nel\xC2\x85", "nel\\u0085"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
        {"\xD1\x80\xD1\x83 ok", "\xD1\x80\xD1\x83 ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logLine(c.text), c.line) << c.line;
}

} // namespace
} // namespace orvant
