/*
 * Tests the encoder's static helpers that work on H.264 parameter sets, without running an
 * encoder. One group turns a format description into a codec configuration, either building the
 * avcC record from the sets or passing a supplied one through, and expects nothing for unusable
 * descriptions. The other removes emulation prevention bytes and patches zero-latency VUI data
 * into an SPS, comparing exact bytes because a single shifted bit would change the meaning of what
 * follows.
 */
#include "video/H264Encoder.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

const Bytes sampleSPS{0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50, 0x05, 0xBB, 0x01, 0x10};
const Bytes samplePPS{0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};

// Baseline, 320 x 192, picture order count type 2, no VUI.
const Bytes baselineSPS{0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x05, 0x06, 0x64};

TEST(H264CodecConfigurationTest, BuildsTheRecordWhenTheDescriptionHasNone) {
    const FormatDescription description{{sampleSPS, samplePPS}, 4, std::nullopt};
    const auto configuration = H264Encoder::codecConfiguration(&description);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->sequenceParameterSet, sampleSPS);
    EXPECT_EQ(configuration->pictureParameterSet, samplePPS);
    EXPECT_EQ(configuration->nalUnitHeaderLength, 4);
    // Each set stands behind its own 2-byte big-endian length: 0x00, 0x0C for the 12-byte SPS and
    // 0x00, 0x06 for the 6-byte PPS.
    const Bytes expected{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x0C, 0x67, 0x64,
                         0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50, 0x05, 0xBB, 0x01, 0x10,
                         0x01, 0x00, 0x06, 0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
    EXPECT_EQ(configuration->avcCRecord, expected);

    // The record always states 4-byte lengths; the configuration reports what the description says.
    const FormatDescription twoByteLengths{{sampleSPS, samplePPS}, 2, std::map<std::string, Bytes>{}};
    // The atom map is present here but empty, which has to count as having no record, so one is
    // built as before.
    const auto other = H264Encoder::codecConfiguration(&twoByteLengths);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->nalUnitHeaderLength, 2);
    EXPECT_EQ(other->avcCRecord, expected);
}

TEST(H264CodecConfigurationTest, SuppliedAtomPassesThrough) {
    // These three bytes are no complete avcC record. They come back unchanged, which shows that a
    // supplied atom is neither parsed nor rebuilt, and the "colr" atom beside it is ignored.
    const Bytes atom{0x01, 0x02, 0x03};
    const FormatDescription description{
        {sampleSPS, samplePPS}, 4, std::map<std::string, Bytes>{{"avcC", atom}, {"colr", {9}}}};
    EXPECT_EQ(H264Encoder::codecConfiguration(&description)->avcCRecord, atom);
}

TEST(H264CodecConfigurationTest, UnreadableDescriptionsGiveNothing) {
    const FormatDescription oneSet{{sampleSPS}, 4, std::nullopt};
    const FormatDescription shortSPS{{Bytes{0x67, 0x42, 0x00}, samplePPS}, 4, std::nullopt};
    // 70,000 bytes exceed 65,535, the largest length the record's 2-byte field can state.
    const FormatDescription hugePPS{{sampleSPS, Bytes(70000, 0x68)}, 4, std::nullopt};
    EXPECT_FALSE(H264Encoder::codecConfiguration(nullptr));
    EXPECT_FALSE(H264Encoder::codecConfiguration(&oneSet));
    EXPECT_FALSE(H264Encoder::codecConfiguration(&shortSPS));
    EXPECT_FALSE(H264Encoder::codecConfiguration(&hugePPS));
}

TEST(H264CodecConfigurationTest, RemovesEmulationPreventionBytes) {
    // In the second case the removed 0x03 has to restart the count of zeros, or the next group
    // would be misread. A 0x03 at the very end goes as well, while one behind a single zero is
    // ordinary data and stays.
    const std::vector<std::pair<Bytes, Bytes>> cases{
        {{0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x00}},
        {{0x00, 0x00, 0x03}, {0x00, 0x00}},
        {{0x00, 0x03}, {0x00, 0x03}},
        {{}, {}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(H264Encoder::removeEmulationPreventionBytes(input), expected);
    }
}

TEST(H264CodecConfigurationTest, PatchAddsTheZeroLatencyVUI) {
    // The first seven bytes stay as they are; the patch rewrites the SPS from its last byte on and
    // lengthens it from 8 to 12 bytes.
    EXPECT_EQ(H264Encoder::patchSPSWithZeroLatencyVUI(baselineSPS),
              (Bytes{0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x05, 0x06, 0x68, 0x07, 0x84, 0x02, 0x15}));

    // A 2^24-macroblock width gives long zero runs: emulation prevention is read and written back.
    const Bytes zeroRuns{0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x00, 0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x06, 0x64};
    const Bytes patched = H264Encoder::patchSPSWithZeroLatencyVUI(zeroRuns);
    EXPECT_EQ(patched, (Bytes{0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x00, 0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x06,
                              0x68, 0x07, 0x84, 0x02, 0x15}));
    // Starts behind the four leading bytes. Two zeros followed by 0, 1 or 2 may not occur inside a
    // NAL unit, since they could be taken for a start code; a following 0x03 is the prevention
    // byte and passes.
    for (std::size_t i = 4; i + 2 < patched.size(); ++i) {
        if (patched[i] == 0 && patched[i + 1] == 0) {
            EXPECT_GT(patched[i + 2], 0x02) << i;
        }
    }
}

TEST(H264CodecConfigurationTest, PatchLeavesOtherInputUnchanged) {
    const Bytes patched = H264Encoder::patchSPSWithZeroLatencyVUI(baselineSPS);
    // Patching twice must equal patching once, so an SPS that already carries VUI data is handed
    // back untouched.
    EXPECT_EQ(H264Encoder::patchSPSWithZeroLatencyVUI(patched), patched);
    const Bytes tooShort{0x67, 0x42, 0xC0, 0x1F};
    EXPECT_EQ(H264Encoder::patchSPSWithZeroLatencyVUI(tooShort), tooShort);
}

} // namespace
} // namespace orvant
