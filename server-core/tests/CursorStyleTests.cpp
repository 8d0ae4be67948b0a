/*
 * Pins how a cursor becomes a style string and how a snapshot of it travels as JSON. The first two
 * tests run tables through `classifyCursorStyle`, first with size and hot spot alone, then with a
 * theme name that takes precedence when it is known. The last test follows one `CursorSnapshot`
 * through `toDictionary` and `jsonText`, so both the message's fields and its exact escaped text
 * are fixed.
 */
#include "protocol/JSONText.h"
#include "server-core/display/CursorSnapshot.h"
#include "server-core/display/CursorStyle.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

TEST(CursorStyle, SizeAndHotSpotRulesInTheirOrder) {
    struct Case {
        int width;
        int height;
        double hotX;
        double hotY;
        const char* style;
    };
    // Neighbouring rows mark the borders between rules. At 32x32 the hot spot 12,10 is still a
    // pointer and 12,11 is a vertical resize, while 12,11 at 16x16 is text; one more pixel of
    // width, 25 instead of 24, turns 12,13 from text into a resize. Fractions count: 12.5,8 is not
    // cut down to the pointer's 12,8.
    const Case cases[] = {
        {32, 32, 12, 8, "pointer"},   {16, 16, 12, 8, "pointer"},   {32, 32, 12, 10, "pointer"},
        {32, 32, 12, 0, "pointer"},   {32, 32, 12, 11, "ns-resize"}, {16, 16, 12, 11, "text"},
        {24, 24, 12, 13, "text"},     {25, 24, 12, 13, "ns-resize"}, {24, 24, 12, 14, "ns-resize"},
        {16, 16, 12, 14, "ns-resize"}, {24, 24, 11, 11, "text"},    {24, 24, 12, 12, "text"},
        {24, 24, 10, 10, "text"},     {24, 24, 13, 13, "text"},     {24, 24, 9, 10, "default"},
        {24, 24, 10.5, 10, "text"},   {32, 32, 15, 12, "ew-resize"}, {32, 32, 15, 16, "grab"},
        {32, 32, 4, 4, "default"},    {0, 0, 0, 0, "default"},      {32, 32, 12.5, 8, "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyCursorStyle(c.width, c.height, c.hotX, c.hotY), c.style)
            << c.width << "x" << c.height << " hot " << c.hotX << "," << c.hotY;
    }
}

TEST(CursorStyle, AKnownThemeNameDecidesBeforeTheGeometry) {
    struct Case {
        const char* name;
        int width;
        int height;
        double hotX;
        double hotY;
        const char* style;
    };
    // Geometry of the Adwaita theme at 24 px: by size and hot spot alone the hand would be "default".
    const Case cases[] = {
        {"hand2", 24, 24, 8, 5, "pointer"},        {"xterm", 24, 24, 11, 12, "text"},
        {"left_ptr", 24, 24, 4, 4, "default"},     {"left_ptr", 24, 24, 12, 8, "default"},
        {"sb_h_double_arrow", 24, 24, 11, 11, "ew-resize"}, {"sb_v_double_arrow", 24, 24, 11, 11, "ns-resize"},
        {"crosshair", 24, 24, 11, 11, "crosshair"}, {"openhand", 24, 24, 10, 10, "grab"},
        {"some-theme-specific", 24, 24, 11, 12, "text"}, {"", 32, 32, 12, 8, "pointer"},
    };
    // Both double arrows and the crosshair share 24x24 with hot spot 11,11, which is "text"
    // without a name, so only the name can tell them apart. An unknown or empty name falls back to
    // the geometry.
    for (const Case& c : cases) {
        EXPECT_EQ(classifyCursorStyle(c.width, c.height, c.hotX, c.hotY, c.name), c.style) << c.name;
    }
}

TEST(CursorSnapshot, CursorStyleMessageWithEscapedSlashes) {
    const CursorSnapshot snapshot{7, "text", "data:image/png;base64,iVBO+/w==", 11, 12.5, 24, 24};
    const nlohmann::json message = snapshot.toDictionary();
    // The seven values given to the snapshot plus "type"; an extra key fails here.
    EXPECT_EQ(message.size(), 8u);
    EXPECT_EQ(message["type"], "cursorStyle");
    // Checked apart from the value because the JSON library compares 7 and 7.0 as equal.
    EXPECT_TRUE(message["seed"].is_number_integer());
    EXPECT_EQ(message["seed"], 7);
    EXPECT_EQ(message["style"], "text");
    EXPECT_EQ(message["dataUrl"], snapshot.dataUrl);
    EXPECT_EQ(message["hotY"], 12.5);
    EXPECT_EQ(message["width"], 24.0);

    const std::string text = jsonText(message);
    EXPECT_NE(text.find(R"("dataUrl":"data:image\/png;base64,iVBO+\/w==")"), std::string::npos) << text;
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact";
    // The escaped form is still the same JSON.
    EXPECT_EQ(nlohmann::json::parse(text), message);
    // Keys are escaped like values, and each slash of a pair gets its own backslash.
    EXPECT_EQ(jsonText(nlohmann::json{{"a/b", "c//d"}}), R"({"a\/b":"c\/\/d"})");
}

} // namespace
} // namespace orvant
