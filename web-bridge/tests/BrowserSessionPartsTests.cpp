/*
 * Checks the building blocks of a browser session one by one, without a connection: frame layouts,
 * capture sizes, input events, message fields, traffic figures and pasted images. Most cases are
 * tables of an input beside its exact result, chosen at the limits where a value is rounded,
 * clamped or refused. Access unit frames are also read back through readAccessUnitHead, so writer
 * and reader are held to the same layout. The presentation clock, the traffic tracker and the
 * image folder carry state from call to call, so the order of the steps in their tests matters.
 */
#include "platform/image/ImageCodec.h"
#include "platform/image/PNGEncoder.h"
#include "platform/runtime/testing/FakeClock.h"
#include "protocol/CapabilityNegotiator.h"
#include "web-bridge/sessions/BrowserInput.h"
#include "web-bridge/sessions/BrowserMessage.h"
#include "web-bridge/sessions/ClipboardImages.h"
#include "web-bridge/sessions/PastedImageFolder.h"
#include "web-bridge/sessions/WebTrafficTracker.h"
#include "AccessUnitHead.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/shared-capture/CaptureGeometry.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sys/stat.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;

TEST(BrowserMediaFrames, ConfigurationFrameIsElevenBytesOfHeadAroundItsParts) {
    const SessionOffer offer(1920, 1088, 960, 544, 2, 60, VideoCodec::h264, 8000);
    H264CodecConfiguration configuration{{0x67, 0x42}, {0x68, 0xCE, 0x3C}, 4, Bytes{0x01, 0x64}};
    // Tag 0x01, then each parameter set behind its 16-bit length, the size as 0x0780 by 0x0440
    // (1920 by 1088) and the record behind its length. The size is the offer's pixel size, not its
    // logical 960 by 544.
    EXPECT_EQ(*BrowserMediaFrames::configurationFrame(configuration, offer),
              (Bytes{0x01, 0x00, 0x02, 0x67, 0x42, 0x00, 0x03, 0x68, 0xCE, 0x3C, 0x07, 0x80, 0x04, 0x40, 0x00, 0x02,
                     0x01, 0x64}));
    // Without a record its length is still written.
    configuration.avcCRecord.reset();
    const Bytes bare = *BrowserMediaFrames::configurationFrame(configuration, offer);
    // The eleven are the tag and five 16-bit fields: three lengths, width and height. The 2 and 3
    // are the parameter sets.
    EXPECT_EQ(bare.size(), 11U + 2 + 3);
    EXPECT_EQ((Bytes(bare.end() - 2, bare.end())), (Bytes{0x00, 0x00}));
    // A parameter set that does not fit its 16-bit length gives no frame rather than a corrupt one.
    configuration.sequenceParameterSet.assign(70000, 0x67);
    EXPECT_FALSE(BrowserMediaFrames::configurationFrame(configuration, offer));
}

TEST(BrowserMediaFrames, AccessUnitAndAudioHeadsAreBigEndian) {
    const Bytes unit{0x00, 0x00, 0x00, 0x01, 0x65};
    // Tag, flags (0x01 for a key frame), eight bytes of time and four of duration: 33333 is
    // 0x8235. The unit follows with its start code untouched.
    EXPECT_EQ(BrowserMediaFrames::accessUnitFrame(true, 0x0102030405060708ULL, 33333, std::nullopt, unit),
              (Bytes{0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x82, 0x35, 0x00, 0x00,
                     0x00, 0x01, 0x65}));
    AudioChunk chunk;
    chunk.channels = 2;
    chunk.sampleRate = 48000;
    chunk.numFrames = 480;
    chunk.presentationTimeMicroseconds = 0x1122334455667788ULL;
    chunk.pcmData = {0xAA, 0xBB, 0xCC, 0xDD};
    // Tag, channels, the rate in four bytes (0xBB80 is 48000), the frame count in two (0x01E0 is
    // 480) and the time in eight make a head of 16 bytes; the samples follow in the order given.
    EXPECT_EQ(BrowserMediaFrames::audioFrame(chunk),
              (Bytes{0x03, 0x02, 0x00, 0x00, 0xBB, 0x80, 0x01, 0xE0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                     0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(BrowserMediaFrames, ChangedRectanglesFollowTheDurationOnDeltaPicturesOnly) {
    const Bytes unit{0x00, 0x00, 0x00, 0x01, 0x41};
    // The first origin has four different bytes, so a swapped byte or a swapped x and y shows. The
    // second ends exactly at the corner of a 1920 by 1088 picture: 1904 + 16 and 1072 + 16.
    const std::vector<PixelRect> rects{{0x0102, 0x0304, 16, 32}, {1904, 1072, 16, 16}};
    // Flag 0x02, the count, then x, y, width and height of each, all big-endian.
    EXPECT_EQ(BrowserMediaFrames::accessUnitFrame(false, 0x0102030405060708ULL, 33333, rects, unit),
              (Bytes{0x02, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x82, 0x35,
                     0x00, 0x02,                                             // count
                     0x01, 0x02, 0x03, 0x04, 0x00, 0x10, 0x00, 0x20,         // first
                     0x07, 0x70, 0x04, 0x30, 0x00, 0x10, 0x00, 0x10,         // second
                     0x00, 0x00, 0x00, 0x01, 0x41}));

    // `rects` is what the writer is given and `read` what a reader gets back; they differ where
    // the writer leaves the list out.
    struct Case {
        const char* name;
        bool isKeyFrame;
        std::optional<std::vector<PixelRect>> rects;
        std::uint8_t flags;
        std::optional<std::vector<PixelRect>> read;
    };
    // An empty list and a missing one must stay apart: the first says that nothing changed and
    // keeps flag 0x02 with a count of zero, the second says that the changes are unknown and
    // clears the flag. Values outside 16 bits, such as 65536 or -3, also end as unknown, since a
    // truncated rectangle would name the wrong area.
    const std::vector<Case> cases{
        {"a delta with rectangles", false, rects, 0x02, rects},
        {"nothing changed", false, std::vector<PixelRect>{}, 0x02, std::vector<PixelRect>{}},
        {"not known", false, std::nullopt, 0x00, std::nullopt},
        {"a key frame never carries them", true, rects, 0x01, std::nullopt},
        {"a field they do not fit", false, std::vector<PixelRect>{{0, 0, 65536, 16}}, 0x00, std::nullopt},
        {"a negative origin", false, std::vector<PixelRect>{{-3, 0, 16, 16}}, 0x00, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = BrowserMediaFrames::accessUnitFrame(c.isKeyFrame, 1234567, 16666, c.rects, unit);
        const auto head = testing::readAccessUnitHead(frame);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->flags, c.flags);
        EXPECT_EQ(head->changedRects, c.read);
        EXPECT_EQ(head->ptsMicros, 1234567U);
        EXPECT_EQ(BrowserMediaFrames::accessUnitPtsMicros(frame), 1234567U);
        EXPECT_EQ(head->durationMicros, 16666U);
        // The list adds its two-byte count and eight bytes a rectangle: 18 for the two of `rects`,
        // 2 for the empty list, and nothing when the flag is clear.
        EXPECT_EQ(head->length, c.read ? BrowserMediaFrames::accessUnitHeadLength + 2 + 8 * c.read->size()
                                       : BrowserMediaFrames::accessUnitHeadLength);
        // What follows the head must be the unit exactly; a wrong length would cut into it or
        // leave head bytes before it.
        EXPECT_EQ(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(head->length), frame.end()), unit);
    }
}

TEST(BrowserMediaFrames, DurationsAndPresentationTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::uint16_t fps;
        std::uint32_t micros;
    };
    // A duration that is zero, negative or not finite falls back to one frame at the given rate,
    // cut to whole microseconds: 1000000 / 30 gives 33333. A rate of 0 counts as 1, which avoids a
    // division by zero, and 1e9 seconds stops at the largest 32-bit value instead of wrapping.
    for (const Case& c : {Case{0.02, 30, 20000}, Case{0, 30, 33333}, Case{-1, 30, 33333}, Case{inf, 60, 16666},
                          Case{nan, 30, 33333}, Case{0, 0, 1000000}, Case{1e9, 30, 4294967295U}})
        EXPECT_EQ(BrowserMediaFrames::durationMicros(c.seconds, c.fps), c.micros) << c.seconds << " " << c.fps;

    PtsClock clock;
    // A time that is not finite leaves the start unset; the first finite time is the start.
    EXPECT_EQ(clock.relativeMicros(nan), 0U);
    // This call sets the start, so the later ones are measured from 10.0: 10.5 gives half a
    // second, and 9.0, before the start, gives 0 rather than an unsigned wrap.
    EXPECT_EQ(clock.relativeMicros(10.0), 0U);
    EXPECT_EQ(clock.relativeMicros(10.5), 500000U);
    EXPECT_EQ(clock.relativeMicros(9.0), 0U);
    EXPECT_EQ(clock.relativeMicros(inf), 0U);
}

TEST(CaptureGeometry, ScalesAndSizesAreRoundedIntoTheirBounds) {
    struct Scale {
        std::int64_t numerator, denominator;
        std::uint16_t scale;
    };
    // The scale stays within 1 and 2: 3 comes down to 2, while 0 and one half come up to 1. A
    // denominator of 0 gives 2 without a division.
    for (const Scale& c : {Scale{3, 1, 2}, Scale{0, 1, 1}, Scale{2, 0, 2}, Scale{1, 2, 1}, Scale{2, 1, 2}})
        EXPECT_EQ(CaptureGeometry::requestedScale(c.numerator, c.denominator), c.scale) << c.numerator;
    struct Size {
        std::int64_t requested;
        std::uint32_t width, height;
    };
    // Sides go to the nearest multiple of 16, halves upwards: 1927 / 16 is 120.4 and gives 1920,
    // 1928 / 16 is 120.5 and gives 1936. The bounds, 320 by 200 and 7680 by 4320, apply after the
    // rounding. 200 is no multiple of 16, so raising 100 to it first would end at 208.
    for (const Size& c : {Size{100, 320, 200}, Size{201, 320, 208}, Size{1080, 1088, 1088}, Size{1919, 1920, 1920},
                          Size{1927, 1920, 1920}, Size{1928, 1936, 1936}, Size{5000, 5008, 4320},
                          Size{9000, 7680, 4320}}) {
        const CaptureGeometry::PixelSize size = CaptureGeometry::roundedSize(c.requested, c.requested);
        EXPECT_EQ(size.width, c.width) << c.requested;
        EXPECT_EQ(size.height, c.height) << c.requested;
    }
    CaptureRequest request;
    request.fps = 0;
    request.bitrate = 500;
    // Both figures are raised to their minimum, the rate from 0 to 1 and the bitrate from 500 to
    // 1000. Below, 120 frames a second come down to 60.
    EXPECT_EQ(CaptureGeometry::qualityPolicy(request), ServerQualityPolicy(1, 1000));
    request.fps = 120;
    EXPECT_EQ(CaptureGeometry::qualityPolicy(request).maximumFramesPerSecond(), 60);
}

TEST(CaptureGeometry, PhysicalDisplayOfferFollowsTheHostsShape) {
    const SessionOffer negotiated(1920, 1088, 1920, 1088, 1, 60, VideoCodec::h264, 18000);
    const SessionOffer offer = CaptureGeometry::physicalDisplayOffer(2940, 1912, 1470.0, 1920, 1, negotiated);
    // The height comes from the host's own shape, not from the negotiated 1088: 1920 * 1912 / 2940
    // is 1248.65, which ends at 1248. Rate, codec and bitrate are taken over from the negotiated
    // offer.
    EXPECT_EQ(offer, SessionOffer(1920, 1248, 1920, 1248, 1, 60, VideoCodec::h264, 18000));
    // At scale 2 the whole host width is streamed; a logical width of none counts as half the pixels.
    const SessionOffer retina = CaptureGeometry::physicalDisplayOffer(2940, 1912, std::nullopt, 1920, 2, negotiated);
    // Half of 2940 is 1470, and twice that is the full width again; the logical height is 1912 / 2
    // = 956.
    EXPECT_EQ(retina, SessionOffer(2940, 1912, 1470, 956, 2, 60, VideoCodec::h264, 18000));
    // A small display: never wider than the host.
    EXPECT_EQ(CaptureGeometry::physicalDisplayOffer(1024, 768, 1024.0, 1920, 1, negotiated).pixelWidth(), 1024U);
}

TEST(BrowserInput, PointerEventsAsTheBrowserMeansThem) {
    struct Case {
        const char* kind;
        double x;
        const char* button;
        PointerEventKind expectedKind;
        PointerButton expectedButton;
        std::uint16_t mask;
        std::uint32_t normalizedX;
    };
    // The mask holds the buttons down after the event: 1 for left, 2 for right, 0 after a release.
    // A press without a named button counts as left, and an unknown kind such as "click" becomes a
    // plain move with no button held. Positions are scaled by 4294967295 and cut, so 0.5 gives
    // 2147483647 and 1.0 still fits 32 bits.
    const Case cases[] = {
        {"move", 1.0, "none", PointerEventKind::absoluteMove, PointerButton::left, 0, 4294967295U},
        {"move", 0.5, "primary", PointerEventKind::absoluteMove, PointerButton::left, 1, 2147483647U},
        {"down", 0.0, "none", PointerEventKind::buttonDown, PointerButton::left, 1, 0},
        {"down", 0.0, "secondary", PointerEventKind::buttonDown, PointerButton::right, 2, 0},
        {"up", 0.0, "tertiary", PointerEventKind::buttonUp, PointerButton::center, 0, 0},
        {"click", 0.25, "primary", PointerEventKind::absoluteMove, PointerButton::left, 0, 1073741823U},
    };
    for (const Case& c : cases) {
        const PointerInputEvent event = BrowserInput::pointerEvent(c.kind, c.x, 0.5, c.button);
        EXPECT_EQ(event.kind, c.expectedKind) << c.kind << " " << c.button;
        EXPECT_EQ(event.button, c.expectedButton) << c.kind << " " << c.button;
        EXPECT_EQ(event.buttonMask, c.mask) << c.kind << " " << c.button;
        EXPECT_EQ(event.normalizedX, c.normalizedX) << c.kind << " " << c.button;
    }
}

TEST(BrowserInput, ScrollKeysAndTypedText) {
    // In 16.16 fixed point one unit is 65536. 40000 units would be 2621440000, beyond a signed
    // 32-bit value, so both directions stop at its limits instead of changing sign.
    EXPECT_EQ(BrowserInput::scrollEvent(0, 1.0, true).deltaYFixed16_16, 65536);
    EXPECT_EQ(BrowserInput::scrollEvent(-0.5, 40000, false).deltaYFixed16_16, 2147483647);
    EXPECT_EQ(BrowserInput::scrollEvent(-40000, 0, false).deltaXFixed16_16, -2147483647 - 1);

    // Key 255 brings the function modifier itself, though the modifier map is empty.
    const KeyboardInputEvent fn = BrowserInput::keyboardEvent(255, true, {}, false);
    EXPECT_TRUE(fn.modifiers.contains(KeyboardModifiers::function));
    // Only entries that are true count, so shift stays out; alt becomes option and meta becomes
    // command.
    const KeyboardInputEvent chord =
        BrowserInput::keyboardEvent(4, true, {{"ctrl", true}, {"alt", true}, {"meta", true}, {"shift", false}}, true);
    EXPECT_EQ(chord.modifiers, KeyboardModifiers::of({KeyboardModifiers::control, KeyboardModifiers::option,
                                                      KeyboardModifiers::command}));
    EXPECT_TRUE(chord.isRepeat);
    // The same key with an entry named "control" is no paste chord; the map above calls that key
    // "ctrl".
    EXPECT_TRUE(BrowserInput::isPasteChord(25, {{"meta", true}}));
    EXPECT_FALSE(BrowserInput::isPasteChord(25, {{"control", true}}));

    using Key = BrowserInput::TypedKey;
    // Tabs and line breaks become keys of their own with no text, in their place between the
    // letters.
    EXPECT_EQ(BrowserInput::typedKeys("a\tb\n"),
              (std::vector<Key>{{BrowserInput::keyText, "a"}, {BrowserInput::keyTab, ""}, {BrowserInput::keyText, "b"},
                                {BrowserInput::keyReturn, ""}}));
    // A carriage return with its line feed is one line break, not text; combining marks stay with their letter.
    EXPECT_EQ(BrowserInput::typedKeys("x\r\ne\xCC\x81"),
              (std::vector<Key>{{BrowserInput::keyText, "x"}, {BrowserInput::keyReturn, ""},
                                {BrowserInput::keyText, "e\xCC\x81"}}));
}

TEST(BrowserMessage, FieldsOfAnotherTypeCountAsAbsent) {
    // Without an object that has a string as its "type" there is no message at all: the member is
    // missing, a number, the root is an array, or the text is cut short.
    EXPECT_FALSE(BrowserMessage::parse(R"({"kind":"move"})", false));
    EXPECT_FALSE(BrowserMessage::parse(R"({"type":7})", false));
    EXPECT_FALSE(BrowserMessage::parse("[1,2]", false));
    EXPECT_FALSE(BrowserMessage::parse("{\"type\":\"pointer\"", false));

    const auto message = BrowserMessage::parse(
        R"({"type":"capabilities","width":1920.0,"height":"1080","fps":-5,"big":1e30,"half":2.5,)"
        R"("flag":true,"modifiers":{"shift":true,"alt":1}})",
        true);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isSealed());
    // 1920.0 has no fraction and so counts as an integer, while the text "1080" is not converted.
    EXPECT_EQ(message->integer("width"), 1920);
    EXPECT_FALSE(message->integer("height"));
    // `outOfRange` tells a number that breaks the limits from a field that is absent or of another
    // type. 1e30 fits no 64-bit integer and must still be reported as out of range, not as absent.
    EXPECT_FALSE(message->integerWithin("height", 1, 16384).outOfRange);
    EXPECT_TRUE(message->integerWithin("fps", 1, 240).outOfRange);
    EXPECT_TRUE(message->integerWithin("big", 1, 240).outOfRange);
    // A fraction is no integer: absent, not out of range.
    EXPECT_FALSE(message->integerWithin("half", 1, 240).outOfRange);
    EXPECT_FALSE(message->integerWithin("half", 1, 240).value);
    EXPECT_EQ(message->boolean("flag"), true);
    EXPECT_FALSE(message->string("flag"));
    // One value that is no boolean, here "alt", empties the whole map; even the valid "shift" is
    // dropped.
    EXPECT_TRUE(message->booleanMap("modifiers").empty());
    EXPECT_EQ(message->number("half"), 2.5);
}

TEST(WebTrafficTracker, FiguresOfAnInterval) {
    runtime::testing::FakeClock clock;
    WebTrafficTracker tracker(clock);
    // 30 frames of 10,000 bytes to two clients.
    for (int frame = 0; frame < 30; ++frame)
        tracker.record(10'000 * 2, true);
    clock.advance(1s);
    const WebTrafficSnapshot snapshot = tracker.tick(2, true);
    // 600,000 bytes in one second are 4.8 million bits. The two clients are already in the byte
    // count, and each call counts as one frame, so the rate is 30 and not 60.
    EXPECT_DOUBLE_EQ(snapshot.bitrateMbps, 4.8);
    EXPECT_DOUBLE_EQ(snapshot.fps, 30);
    EXPECT_EQ(snapshot.totalBytesSent, 600'000U);
    EXPECT_EQ(snapshot.activeClients, 2);
    EXPECT_TRUE(snapshot.e2eeActive);

    // A short interval counts as 0.2 s; audio adds bytes but no frames; reset keeps the total.
    tracker.record(100'000, true);
    tracker.record(5'000, false);
    clock.advance(100ms);
    const WebTrafficSnapshot quick = tracker.tick(1, false);
    // 105,000 bytes over 0.2 s give 4.2 Mbit/s, and the single video frame gives 5 a second. The
    // real 0.1 s would double both.
    EXPECT_DOUBLE_EQ(quick.bitrateMbps, 105'000 * 8 / (1e6 * 0.2));
    EXPECT_DOUBLE_EQ(quick.fps, 5);
    tracker.record(1, true);
    tracker.reset();
    // The byte recorded before the reset is gone from the interval but stays in the total: 600,000
    // + 105,000 + 1.
    EXPECT_EQ(tracker.tick(0, false), (WebTrafficSnapshot{0, 0, 0, 705'001, false}));
}

// An image of `width` x `height` pixels, noise when `noisy`, else a gradient.
image::RGBAImage picture(std::uint32_t width, std::uint32_t height, bool noisy) {
    image::RGBAImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    // A fixed seed gives the same noise on each run, so the compressed sizes that the tests rely
    // on do not vary.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (i % 4 == 3) ? 255 : noisy ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i / 997);
    return image;
}

Bytes png(const image::RGBAImage& image) {
    return *image::encodePNGFromRGBA(image.pixels, image.width, image.height);
}

// An uncompressed RGB TIFF, as a desktop clipboard hands out.
Bytes tiff(std::uint16_t width, std::uint16_t height) {
    // "II" marks little-endian order, 0x2A is the format's fixed number, and the directory starts
    // at offset 8.
    Bytes file{'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
    const auto u16 = [&](std::uint16_t v) {
        file.push_back(static_cast<std::uint8_t>(v));
        file.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint32_t entries = 9;
    // Header, entry count, nine entries of 12 bytes and the link to a next directory end at 122,
    // where the three bit depths go; the pixels start at 128. `entries` must match the entry calls
    // below, or both offsets are wrong.
    const std::uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
    const std::uint32_t pixelsOffset = bitsOffset + 6;
    const std::uint32_t pixelBytes = std::uint32_t{width} * height * 3;
    u16(static_cast<std::uint16_t>(entries));
    // The value is written in four bytes even for the 16-bit type 3. In little-endian order the
    // low half comes first, which is where a reader looks for a short value.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    };
    // Entries stand in ascending order of their tags, as TIFF requires.
    entry(256, 3, 1, width);
    entry(257, 3, 1, height);
    // Three 16-bit depths take six bytes and do not fit the value field, so it holds their offset
    // instead.
    entry(258, 3, 3, bitsOffset);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, pixelsOffset);
    entry(277, 3, 1, 3);
    // As many rows in a strip as the picture has: one strip holds all pixels, and one offset and
    // one byte count describe it.
    entry(278, 3, 1, height);
    entry(279, 4, 1, pixelBytes);
    // No further directory follows.
    u32(0);
    u16(8);
    u16(8);
    u16(8);
    file.resize(file.size() + pixelBytes, 0x80);
    return file;
}

TEST(ClipboardImages, PreviewsForBrowsersAreBoundedAndReadable) {
    // Within the limits a PNG goes as it is.
    const Bytes small = png(picture(800, 600, false));
    // Makes sure that the picture is below the byte limit; above it, the comparison below would be
    // testing the wrong path.
    ASSERT_LT(small.size(), ClipboardImages::unchangedPreviewBytes);
    const auto unchanged = ClipboardImages::prepareImagePreview(small);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->bytes, small);

    struct Case {
        Bytes bytes;
        ClipboardImages::Preview::Format format;
        std::uint32_t width, height;
    };
    // The sizes are those of the preview: 3000 by 2000 is reduced to a width of 1280, and 2000 *
    // 1280 / 3000 = 853.3 gives 853.
    const Case cases[] = {
        {png(picture(3000, 2000, false)), ClipboardImages::Preview::Format::jpeg, 1280, 853},
        // Within the size but too many bytes: the same size, as JPEG.
        {png(picture(800, 600, true)), ClipboardImages::Preview::Format::jpeg, 800, 600},
        // A browser cannot show TIFF: it goes as PNG.
        {tiff(40, 30), ClipboardImages::Preview::Format::png, 40, 30},
    };
    for (const Case& c : cases) {
        const auto preview = ClipboardImages::prepareImagePreview(c.bytes);
        ASSERT_TRUE(preview) << c.width;
        EXPECT_EQ(preview->format, c.format) << c.width;
        // Size and format are taken from the encoded bytes, so a preview whose declared format
        // differs from its content fails.
        const auto decoded = image::decodeImage(preview->bytes);
        ASSERT_TRUE(decoded) << c.width;
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(image::sniffImageFormat(preview->bytes),
                  c.format == ClipboardImages::Preview::Format::png ? image::ImageFormat::png : image::ImageFormat::jpeg);
    }
    EXPECT_FALSE(ClipboardImages::prepareImagePreview(asBytes("not an image")));
}

TEST(ClipboardImages, WhatABrowserPastesBecomesARealPNG) {
    const auto jpeg = image::encodeJPEG(picture(64, 48, false), 0.85);
    ASSERT_TRUE(jpeg);
    for (const Bytes& input : {*jpeg, tiff(16, 8), png(picture(5, 5, true))}) {
        const std::optional<Bytes> converted = ClipboardImages::pngForPasteboard(input);
        ASSERT_TRUE(converted);
        EXPECT_EQ(image::sniffImageFormat(*converted), image::ImageFormat::png);
        EXPECT_TRUE(image::decodeImage(*converted));
    }
    // A header that claims a huge picture is refused without decoding it.
    Bytes bomb = png(picture(1, 1, false));
    // 65536 in big-endian order. In a PNG the width stands at offset 16 and the height at 20,
    // behind the signature and the header chunk's length and type. As RGBA that would be 16 GiB of
    // pixels.
    const std::uint8_t huge[] = {0x00, 0x01, 0x00, 0x00};
    std::copy(std::begin(huge), std::end(huge), bomb.begin() + 16);
    std::copy(std::begin(huge), std::end(huge), bomb.begin() + 20);
    EXPECT_FALSE(ClipboardImages::pngForPasteboard(bomb));
    EXPECT_FALSE(ClipboardImages::pngForPasteboard(asBytes("GIF89a, but nothing more")));
}

mode_t modeOf(const std::filesystem::path& path) {
    // Zeroed first, so a path that does not exist gives mode 0 and fails the comparison. lstat
    // describes a link itself, not its target.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 0777;
}

TEST(PastedImageFolder, ImagesStayPrivateAndOneAtATime) {
    testing::TemporaryFolder temporary;
    const std::filesystem::path folder = temporary.path() / "paste";
    std::optional<std::filesystem::path> first;
    {
        // The inner block ends the object's life before the test does, while `first` keeps the
        // path for the check afterwards.
        PastedImageFolder images(folder);
        first = images.write(asBytes("first"));
        ASSERT_TRUE(first);
        EXPECT_EQ(modeOf(folder), 0700U);
        EXPECT_EQ(modeOf(*first), 0600U);
        EXPECT_EQ(first->filename().string().rfind("remote_paste_", 0), 0U);
        const auto second = images.write(asBytes("second"));
        ASSERT_TRUE(second);
        // Writing the second image removes the first.
        EXPECT_FALSE(std::filesystem::exists(*first));
        EXPECT_TRUE(std::filesystem::exists(*second));
        // The path checked after the block must be of a file that still exists here; the first one
        // is already gone and would prove nothing.
        first = second;
    }
    // Gone with the folder object.
    EXPECT_FALSE(std::filesystem::exists(*first));

    // A link planted where the folder goes is not followed.
    const std::filesystem::path elsewhere = temporary.path() / "elsewhere";
    // The target has to exist, so that a write through the link could succeed and leave a file to
    // find.
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, temporary.path() / "planted");
    PastedImageFolder planted(temporary.path() / "planted");
    EXPECT_FALSE(planted.write(asBytes("secret")));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

} // namespace
} // namespace orvant
