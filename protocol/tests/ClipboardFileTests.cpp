/*
 * Exercises the clipboard and file transfer messages, which share a shape: a small descriptive
 * field with id 1 and the data with id 2. Their decoders walk the body in order instead of using a
 * map that refuses repeats, so the tests cover repeated fields, bad values at different positions
 * and missing fields. The last tests follow the data size limit and the encoded bodies through to
 * the ControlFrame builders.
 */
#include "protocol/ClipboardMessage.h"
#include "protocol/ControlFrame.h"
#include "protocol/FileTransferMessage.h"
#include "protocol/TLVBody.h"
#include "protocol/tests/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

TEST(ClipboardMessageTest, RoundTripsEveryFormat) {
    for (ClipboardFormat format : {ClipboardFormat::text, ClipboardFormat::png, ClipboardFormat::tiff}) {
        ClipboardMessage message{format, hex("89 50 4e 47")};
        EXPECT_EQ(ClipboardMessage::decodeTLV(message.encodeTLV()), message);
    }
    ClipboardMessage empty{ClipboardFormat::text, {}};
    // Empty data is still written as a field of length 0; leaving it out would make the body
    // undecodable, because id 2 is required.
    EXPECT_EQ(empty.encodeTLV(), hex("00 01 00 00 00 00 00 01 01 00 02 00 00 00 00 00 00"));
    EXPECT_EQ(ClipboardMessage::decodeTLV(empty.encodeTLV()), empty);
    EXPECT_FALSE(clipboardFormatFromRawValue(0));
    EXPECT_FALSE(clipboardFormatFromRawValue(4));
}

TEST(ClipboardMessageTest, SequentialScanKeepsTheLastValidOccurrence) {
    auto decode = decodingTLV<ClipboardMessage>;
    // Each field is checked as the scan reaches it, so a bad format fails whether a good one comes
    // before or after it. Missing fields are reported after the scan, id 1 first. A stray byte at
    // the end gives truncated even though both fields were already read.
    const DecodeCase cases[] = {
        {"format 4", decode(TLVBodyWriter().addUInt8(1, 4).addBytes(2, {}).encode()),
         E::invalidValue("unknown clipboard format: 4")},
        {"empty format", decode(TLVBodyWriter().addBytes(1, {}).addBytes(2, {}).encode()), E::truncated()},
        {"two-byte format", decode(TLVBodyWriter().addUInt16(1, 1).addBytes(2, {}).encode()),
         E::invalidValue("expected u8")},
        {"bad format before a good one",
         decode(TLVBodyWriter().addUInt8(1, 9).addUInt8(1, 1).addBytes(2, {}).encode()),
         E::invalidValue("unknown clipboard format: 9")},
        {"good format before a bad one",
         decode(TLVBodyWriter().addUInt8(1, 1).addUInt8(1, 0).addBytes(2, {}).encode()),
         E::invalidValue("unknown clipboard format: 0")},
        {"only data", decode(TLVBodyWriter().addBytes(2, hex("01")).encode()), E::malformedField(1)},
        {"only format", decode(TLVBodyWriter().addUInt8(1, 1).encode()), E::malformedField(2)},
        {"neither", decode({}), E::malformedField(1)},
        {"framing error after fields", decode(concat({ClipboardMessage{}.encodeTLV(), hex("00")})),
         E::truncated()},
    };
    expectCodingErrors(cases);

    // Later values replace earlier ones: format 3 gives way to 1 (text) and aa to bb. Id 7 is
    // skipped, and data may come before the format.
    Bytes repeated = TLVBodyWriter()
                         .addBytes(2, hex("aa"))
                         .addUInt8(1, 3)
                         .addUInt8(7, 0)
                         .addUInt8(1, 1)
                         .addBytes(2, hex("bb"))
                         .encode();
    EXPECT_EQ(ClipboardMessage::decodeTLV(repeated), (ClipboardMessage{ClipboardFormat::text, hex("bb")}));
}

TEST(FileTransferMessageTest, NamesAreCheckedOnlyForUTF8) {
    // The path parts in the name come back unchanged, since decoding looks at its encoding and
    // nothing else.
    FileTransferMessage message{"../../etc/report \xC3\xA9.txt", hex("00 01 02")};
    EXPECT_EQ(FileTransferMessage::decodeTLV(message.encodeTLV()), message);
    FileTransferMessage empty{"", {}};
    EXPECT_EQ(FileTransferMessage::decodeTLV(empty.encodeTLV()), empty);

    auto decode = decodingTLV<FileTransferMessage>;
    const DecodeCase cases[] = {
        {"name C3 28", decode(TLVBodyWriter().addBytes(1, hex("c3 28")).addBytes(2, {}).encode()),
         E::invalidValue("invalid file name utf-8")},
        {"bad name before a good one",
         decode(TLVBodyWriter().addBytes(1, hex("ff")).addText(1, "a").addBytes(2, {}).encode()),
         E::invalidValue("invalid file name utf-8")},
        {"only data", decode(TLVBodyWriter().addBytes(2, hex("01")).encode()), E::malformedField(1)},
        {"only name", decode(TLVBodyWriter().addText(1, "a").encode()), E::malformedField(2)},
    };
    expectCodingErrors(cases);
    Bytes repeated = TLVBodyWriter().addText(1, "first").addBytes(2, hex("01")).addText(1, "second").encode();
    EXPECT_EQ(FileTransferMessage::decodeTLV(repeated), (FileTransferMessage{"second", hex("01")}));
}

TEST(ClipboardAndFileTest, DataCapIsTheFieldCap) {
    Bytes atCap = filled(TLV::maximumFieldBytes);
    EXPECT_EQ(
        ClipboardMessage::decodeTLV(ClipboardMessage{ClipboardFormat::png, atCap}.encodeTLV()).data.size(),
        atCap.size());
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_NO_THROW((FileTransferMessage{"f", atCap}.encodeTLV()));
    Bytes overCap = filled(TLV::maximumFieldBytes + 1);
    EXPECT_EQ(codingError([&] {
                  ClipboardMessage{ClipboardFormat::png, overCap}.encodeTLV();
              }),
              E::malformedField(2));
    EXPECT_EQ(codingError([&] { FileTransferMessage{"f", overCap}.encodeTLV(); }), E::malformedField(2));
    // The builder encodes the message itself, so oversized data fails here with the field error
    // for id 2, well before the larger frame payload limit could matter.
    EXPECT_EQ(codingError([&] {
                  ControlFrame::fileTransfer(FileTransferMessage{"f", overCap}, 1);
              }),
              E::malformedField(2));
}

TEST(ClipboardAndFileTest, FrameBuilders) {
    ClipboardMessage clip{ClipboardFormat::text, hex("68 69")};
    ControlFrame clipFrame = ControlFrame::clipboard(clip, 3);
    // The length is that of the encoded body, not of the raw data: two headers, one format byte
    // and two data bytes make 19.
    EXPECT_EQ(clipFrame.header(),
              (ControlHeader{1, 0, 0x40, 0, static_cast<std::uint32_t>(clip.encodeTLV().size()), 3}));
    EXPECT_EQ(clipFrame.payload(), clip.encodeTLV());
    FileTransferMessage file{"a.txt", hex("01")};
    ControlFrame fileFrame = ControlFrame::fileTransfer(file, 4);
    EXPECT_EQ(fileFrame.header(),
              (ControlHeader{1, 0, 0x41, 0, static_cast<std::uint32_t>(file.encodeTLV().size()), 4}));
    EXPECT_EQ(fileFrame.payload(), file.encodeTLV());
}

} // namespace
} // namespace orvant
