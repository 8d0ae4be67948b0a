/*
 * Pins down the byte layout of the H.264 configuration payload and the limits its constructor
 * sets. One full-size sample feeds the encoding, decoding and packet tests, while tables of cases
 * cover the refusals. The decode table also fixes which error wins when a payload has more than
 * one fault: layout checks come before the constructor's rules.
 */
#include "protocol/H264MediaConfiguration.h"
#include "protocol/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace testing_support;
using E = BinaryCodingError;

// The two sets differ in length and fill byte, so an encoder that swapped them or their lengths
// would be noticed.
H264MediaConfiguration fullHD() {
    return H264MediaConfiguration(1920, 1080, 4, filled(25, 0x67), filled(4, 0x68));
}

TEST(H264MediaConfigurationTest, EncodesTheFixedLayout) {
    Bytes payload = fullHD().encode();
    // 16 fixed bytes, 25 for the SPS and 4 for the PPS give 45. The two lengths close the fixed
    // part as 00 19 and 00 04.
    ASSERT_EQ(payload.size(), 45u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 16),
              hex("01 04 00 00 00 00 07 80 00 00 04 38 00 19 00 04"));
    EXPECT_EQ(Bytes(payload.begin() + 16, payload.begin() + 41), filled(25, 0x67));
    EXPECT_EQ(H264MediaConfiguration::decode(payload), fullHD());
}

TEST(H264MediaConfigurationTest, ConstructorRules) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint8_t prefix;
        std::size_t sps, pps;
        bool accepted;
    };
    // Set lengths travel in 16 bits, hence 65'535 passes and 65'536 does not.
    const Case cases[] = {
        {"prefix 1", 1, 1, 1, 1, 1, true},        {"prefix 4, largest sets", 1, 1, 4, 65'535, 65'535, true},
        {"prefix 0", 1, 1, 0, 1, 1, false},       {"prefix 5", 1, 1, 5, 1, 1, false},
        {"empty SPS", 1, 1, 4, 0, 1, false},      {"empty PPS", 1, 1, 4, 1, 0, false},
        {"SPS 65536", 1, 1, 4, 65'536, 1, false}, {"PPS 65536", 1, 1, 4, 1, 65'536, false},
        {"zero width", 0, 1, 4, 1, 1, false},     {"zero height", 1, 0, 4, 1, 1, false},
    };
    for (const Case& c : cases) {
        auto error = codingError(
            [&] { H264MediaConfiguration(c.width, c.height, c.prefix, filled(c.sps), filled(c.pps)); });
        EXPECT_EQ(error, c.accepted ? std::nullopt
                                    : std::optional(E::invalidValue("invalid H.264 media configuration")))
            << c.name;
    }
}

TEST(H264MediaConfigurationTest, DecodeFailuresInLayoutOrder) {
    Bytes good = fullHD().encode();
    auto changed = [&](std::size_t offset, std::uint8_t value) {
        Bytes bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes payload;
        E expected;
    };
    // The codec byte is judged before the rest is read, so a lone 02 is not reported as truncated.
    // A zero set length or a zero prefix gets through the layout and is refused by the
    // constructor's rule, which runs after the check for trailing bytes.
    const Case cases[] = {
        {"codec 2, one byte", hex("02"), E::invalidValue("codec configuration is not H.264")},
        {"empty", {}, E::truncated()},
        {"reserved 00 01", changed(3, 1), E::invalidValue("H.264 configuration reserved field is non-zero")},
        {"trailing byte", concat({good, hex("00")}), E::invalidValue("trailing H.264 configuration bytes")},
        {"one byte short", Bytes(good.begin(), good.end() - 1), E::truncated()},
        {"SPS length 0, otherwise complete",
         concat({hex("01 04 00 00 00 00 07 80 00 00 04 38 00 00 00 01"), hex("68")}),
         E::invalidValue("invalid H.264 media configuration")},
        {"prefix 0 checked after the layout", changed(1, 0),
         E::invalidValue("invalid H.264 media configuration")},
        {"prefix 0 with trailing byte", concat({changed(1, 0), hex("00")}),
         E::invalidValue("trailing H.264 configuration bytes")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codingError([&] { H264MediaConfiguration::decode(c.payload); }), c.expected) << c.name;
    }
}

TEST(H264MediaConfigurationTest, PacketCarriesThePayload) {
    MediaPacket packet = fullHD().packet(1, 0);
    EXPECT_EQ(packet, MediaPacket(MediaPacketType::codecConfiguration, {}, 1, 0, 0, 0, fullHD().encode()));
}

} // namespace
} // namespace orvant
