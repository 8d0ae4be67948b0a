/*
 * Tests the Qt clipboard against xclip, a separate X client, so the data really crosses the X
 * server in both directions. Each test notes the change count, lets xclip take the clipboard and
 * runs Qt's events until the count moves; only then does it read what the other side offers.
 */
#include "server-app/model/QtPasteboard.h"
#include "server-app/model/tests/QtX11TestSupport.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::XclipOwner;
using testing::bytes;
using testing::readWithXclip;
using testing::serveUntil;

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return data;
}

// A single pixel in the last row and column differs, so a flipped or cropped picture would not
// compare equal.
QImage testImage() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 10));
    image.setPixelColor(2, 1, QColor(0, 90, 255));
    return image;
}

TEST(QtPasteboard, TextGoesBothWaysAndEachChangeCountsOnce) {
    QtPasteboard pasteboard;
    const std::int64_t before = pasteboard.changeCount();

    const std::int64_t written = pasteboard.write(PasteboardItem{.plainText = "grüße from the host"});
    EXPECT_EQ(written, before + 1);
    EXPECT_EQ(readWithXclip("UTF8_STRING"), QByteArray("grüße from the host"));
    // Reading through xclip has run the event loop meanwhile, so a late notice of our own write
    // had its chance to be counted.
    EXPECT_EQ(pasteboard.changeCount(), written) << "our own write must not count twice";

    XclipOwner viewerSide("UTF8_STRING", "from another client ✓");
    ASSERT_TRUE(serveUntil([&] { return pasteboard.changeCount() != written; }));
    EXPECT_EQ(pasteboard.changeCount(), written + 1);
    EXPECT_EQ(pasteboard.plainText(), "from another client ✓");
    EXPECT_EQ(pasteboard.png(), std::nullopt);
    EXPECT_FALSE(pasteboard.isConcealed());

    const std::int64_t cleared = pasteboard.write(PasteboardItem{});
    // Writing an empty item counts as a change as well: one for our text, one for xclip's, one for
    // this, which makes `before` + 3.
    EXPECT_EQ(cleared, written + 2);
    EXPECT_TRUE(viewerSide.endsOnceReplaced());
    EXPECT_EQ(pasteboard.plainText(), std::nullopt);
}

TEST(QtPasteboard, ImagesAndTheSecretMarkCrossToOtherClients) {
    QtPasteboard pasteboard;
    const QByteArray png = encoded(testImage(), "PNG");
    const QByteArray tiff = encoded(testImage(), "TIFF");

    pasteboard.write(PasteboardItem{.plainText = "hunter2", .png = bytes(png), .concealed = true});
    EXPECT_TRUE(pasteboard.isConcealed());
    EXPECT_EQ(readWithXclip("image/png"), png);
    EXPECT_EQ(readWithXclip("x-kde-passwordManagerHint"), QByteArray("secret"));

    const std::int64_t ours = pasteboard.changeCount();
    XclipOwner tiffOnly("image/tiff", tiff);
    ASSERT_TRUE(serveUntil([&] { return pasteboard.changeCount() != ours; }));
    const std::optional<Bytes> offered = pasteboard.tiff();
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(*offered, bytes(tiff));
    // Only TIFF is on offer, and png() doesn't convert it by itself; that is a separate call, made
    // below.
    EXPECT_EQ(pasteboard.png(), std::nullopt);
    EXPECT_FALSE(pasteboard.isConcealed());

    const std::optional<Bytes> asPng = pasteboard.pngRepresentation(*offered);
    ASSERT_TRUE(asPng.has_value());
    const QImage decoded = QImage::fromData(QByteArray(reinterpret_cast<const char*>(asPng->data()),
                                                       static_cast<qsizetype>(asPng->size())),
                                            "PNG");
    // QImage treats images of different formats as unequal, and the PNG reader picks its own, so
    // the format is made the same first.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), testImage());
    EXPECT_EQ(pasteboard.tiffRepresentation(bytes("not an image")), std::nullopt);

    pasteboard.write(PasteboardItem{});
    // Giving up the clipboard must reach xclip too, which ends once it is no longer the owner.
    EXPECT_TRUE(tiffOnly.endsOnceReplaced());
}

} // namespace
} // namespace orvant
