/*
 * Feeds hand-packed bits to H264BitReader under its two policies, then to the sequence header walk
 * built on it. Under strict, a missing bit or a value out of range sets failed() and it stays set;
 * under zeroFill the same input gives a number and no failure. The removal of emulation prevention
 * bytes is a separate step on whole payloads. The header test joins the parts: one walk has to
 * give the same fields under both policies.
 */
#include "platform/codec/H264BitReader.h"
#include "platform/codec/H264SequenceHeader.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using Policy = H264BitReader::Policy;

TEST(H264BitReaderTest, ZeroFillReadsExpGolombCodesAndMissingBitsAsZeros) {
    const Bytes single{0x4F}; // 010 011 1 1
    H264BitReader reader(single, Policy::zeroFill);
    // A code of n zeros, a one and n more bits stands for 2^n - 1 plus those bits: 010 is 1, 011
    // is 2 and a lone 1 is 0.
    EXPECT_EQ(reader.ue(), 1u);
    EXPECT_EQ(reader.ue(), 2u);
    EXPECT_EQ(reader.ue(), 0u);
    EXPECT_EQ(reader.ue(), 0u);
    EXPECT_EQ(reader.ue(), 0u); // past the end
    EXPECT_EQ(reader.bit(), 0u);
    EXPECT_EQ(reader.position(), 8u);
    EXPECT_FALSE(reader.failed());

    const Bytes lastBitOne{0x01};
    // Seven zeros and a one call for seven more bits that are not there, and the result is 0. With
    // the second byte below they exist, all zero, and give 2^7 - 1 = 127.
    EXPECT_EQ(H264BitReader(lastBitOne, Policy::zeroFill).ue(), 0u);
    const Bytes twoBytes{0x01, 0x00};
    EXPECT_EQ(H264BitReader(twoBytes, Policy::zeroFill).ue(), 127u);
    const Bytes fifteen{0x08, 0x40}; // 000010000 1...
    EXPECT_EQ(H264BitReader(fifteen, Policy::zeroFill).ue(), 15u);
    const Bytes signedCodes{0x4C}; // 010 011: +1, -1
    H264BitReader signedReader(signedCodes, Policy::zeroFill);
    // Code numbers 1, 2, 3, 4 stand for +1, -1, +2, -2.
    EXPECT_EQ(signedReader.se(), 1);
    EXPECT_EQ(signedReader.se(), -1);
}

TEST(H264BitReaderTest, StrictFailsOnWhatZeroFillPassesOver) {
    struct Case {
        const char* name;
        Bytes data;
        std::uint32_t limit;
        std::uint32_t zeroFillValue;
    };
    // The 33-bit case has 32 zeros, a one and 32 zero bits: 2^32 - 1, which still fits and meets
    // its limit, yet strict refuses it.
    const Case cases[] = {
        {"suffix cut off", {0x01}, 0xFFFF'FFFFu, 0},
        {"33-bit code", {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, 0xFFFF'FFFFu, 0xFFFF'FFFFu},
        {"over its limit", {0x08, 0x40}, 14, 15},
        {"no one bit at all", {0x00, 0x00}, 0xFFFF'FFFFu, 0},
    };
    for (const Case& c : cases) {
        H264BitReader strict(c.data, Policy::strict);
        strict.ue(c.limit);
        EXPECT_TRUE(strict.failed()) << c.name;
        EXPECT_EQ(strict.ue(), 0u) << c.name; // a failed reader reads nothing more
        H264BitReader zeroFill(c.data, Policy::zeroFill);
        EXPECT_EQ(zeroFill.ue(c.limit), c.zeroFillValue) << c.name;
        EXPECT_FALSE(zeroFill.failed()) << c.name;
    }
    const Bytes fifteen{0x08, 0x40};
    H264BitReader inRange(fifteen, Policy::strict);
    // The limit is inclusive: 15 passes with 15 and failed above with 14.
    EXPECT_EQ(inRange.ue(15), 15u);
    EXPECT_FALSE(inRange.failed());
}

TEST(H264BitReaderTest, TrailingBitsAreAOneThenZerosToTheEnd) {
    struct Case {
        Bytes data;
        int skipped; // bits read before the trailing bits
        bool expected;
    };
    // 0x40 after one skipped bit leaves a one and zeros. 0x81 has a second one at its end, and no
    // data at all has no one to find.
    const Case cases[] = {
        {{0x80}, 0, true}, {{0x40, 0x00}, 1, true}, {{0x00}, 0, false}, {{0x81}, 0, false}, {{}, 0, false}};
    for (const Case& c : cases) {
        H264BitReader reader(c.data, Policy::strict);
        reader.bits(c.skipped);
        EXPECT_EQ(reader.atTrailingBits(), c.expected)
            << c.data.size() << " bytes, " << c.skipped << " skipped";
    }
}

TEST(H264BitReaderTest, EmulationPreventionBytesAreRemovedAfterTwoZeros) {
    const std::pair<Bytes, Bytes> cases[] = {
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x00, 0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x00, 0x03}},
        {{0x00, 0x00, 0x03, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
        {{0x00, 0x03, 0x00}, {0x00, 0x03, 0x00}},
    };
    // The count of zeros restarts after a removed byte. In 00 00 03 00 03 just one zero precedes
    // the last 03, so it stays.
    for (const auto& [payload, rbsp] : cases) {
        EXPECT_EQ(H264BitReader::removeEmulationPrevention(payload), rbsp);
    }
}

TEST(H264SequenceHeaderTest, OneWalkReadsTheLayoutFieldsUnderEitherPolicy) {
    // Baseline 1920x1080: id 0, log2_max_frame_num 0, poc type 0 (lsb 0), 1 ref frame, gaps 0, width 120
    // and height 68 macroblocks, frame_mbs_only, direct_8x8, cropping 0/0/0/4, then the VUI flag 0.
    const Bytes rbsp{0xF4, 0x03, 0xC0, 0x11, 0x3F, 0x2A};
    for (const Policy policy : {Policy::strict, Policy::zeroFill}) {
        // The bytes begin at the id, so the profile, 66, is passed in separately.
        H264BitReader reader(rbsp, policy);
        const H264SequenceHeader header = H264SequenceHeader::read(reader, 66);
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(header.widthMbs, 120u);
        EXPECT_EQ(header.heightMapUnits, 68u);
        EXPECT_TRUE(header.frameMbsOnly);
        EXPECT_EQ(header.crop, (std::array<std::uint64_t, 4>{0, 0, 0, 4}));
        // The walk stops in front of the VUI flag, at bit 45 here, and leaves it to the caller.
        EXPECT_EQ(header.vuiFlagPosition, reader.position());
        EXPECT_EQ(reader.bit(), 0u); // vui_parameters_present_flag
    }
    // Cut short: the strict walk fails, the zero-fill walk reads the rest as zeros.
    const Bytes cut(rbsp.begin(), rbsp.begin() + 3);
    // Three bytes are 24 bits and the width's code ends at bit 21, so the cut falls among the
    // leading zeros of the height.
    H264BitReader strict(cut, Policy::strict);
    H264SequenceHeader::read(strict, 66);
    EXPECT_TRUE(strict.failed());
    H264BitReader zeroFill(cut, Policy::zeroFill);
    H264SequenceHeader::read(zeroFill, 66);
    EXPECT_FALSE(zeroFill.failed());
}

} // namespace
} // namespace orvant
