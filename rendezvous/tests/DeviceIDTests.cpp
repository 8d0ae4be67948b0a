/*
 * Checks how a nine-digit device ID is computed from a machine identifier, folded from a raw
 * number and read from text. The expected numbers are fixed, so a change to the hashing or the
 * arithmetic, which would give machines other IDs, fails here.
 */
#include "protocol/Bytes.h"
#include "rendezvous/DeviceID.h"
#include "security/CryptoPrimitives.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

constexpr std::string_view machine = "5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C";

TEST(DeviceID, WorkedExamplesPerEditionAndDeveloperMode) {
    // Hashed in lower case although `machine` is upper case. Read as a big-endian number, these
    // eight bytes modulo 900000000 leave 194414422; adding 100000000 gives the 294414422 of the
    // first case.
    const crypto::Digest digest = crypto::sha256(asBytes("5a7c9e0b-2d4f-4816-9a3c-7e5b1d9f0a2c"));
    EXPECT_EQ(Bytes(digest.begin(), digest.begin() + 8),
              (Bytes{0x01, 0x12, 0x94, 0x79, 0x0f, 0xb8, 0x5e, 0x56}));

    struct Case {
        LicensingEdition edition;
        bool developerMode;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {LicensingEdition::ru, false, 294414422},
        {LicensingEdition::global, false, 785210121},
        {LicensingEdition::global, true, 402378983},
        {LicensingEdition::ru, true, 758287818},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceID::forMachine(machine, c.edition, c.developerMode).rawNumber(), c.expected)
            << rawValue(c.edition) << (c.developerMode ? " dev" : "");
    }
    const DeviceID id = DeviceID::forMachine(machine, LicensingEdition::ru, false);
    EXPECT_EQ(id.formatted(), "294 414 422");
    EXPECT_EQ(id.plainString(), "294414422");
}

TEST(DeviceID, BlanksLineEndsCaseAndTheMCPrefixDoNotChangeTheID) {
    for (const char* spelling :
         {" 5a7c9e0b-2d4f-4816-9a3c-7e5b1d9f0a2c", "mc-5A7C9E0B-2D4F-4816-9A3C-7E5B1D9F0A2C\n",
          "MC-5a7c9e0b-2d4f-4816-9a3c-7e5b1d9f0a2c \t\r\n"}) {
        EXPECT_EQ(DeviceID::compute(spelling), DeviceID(294414422)) << spelling;
    }
}

// Numbers from 100000000 to 999999999 stay. Others become n % 900000000 + 100000000: 1000000000
// leaves 100000000 and ends as 200000000.
TEST(DeviceID, RawNumbersOutsideNineDigitsAreFoldedIn) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {999999999, 999999999},  {100000000, 100000000}, {5, 100000005},
        {1000000000, 200000000}, {0, 100000000},
    };
    for (const auto& [raw, expected] : cases) {
        const DeviceID id(raw);
        EXPECT_EQ(id.rawNumber(), expected) << raw;
        EXPECT_EQ(id.plainString().size(), 9u) << raw;
    }
}

TEST(DeviceID, ParsesNineDigitsWhateverSeparatesThem) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> expected;
    };
    // Exactly nine digits are needed, whatever stands between them. "000000001" has nine and is
    // then folded like the raw number 1, while the invalid byte 0xff spoils a text that has nine.
    const Case cases[] = {
        {"294 414 422", 294414422},
        {"294-414-422", 294414422},
        {"ID: 294414422.", 294414422},
        {"000000001", 100000001},
        {"29441442", std::nullopt},
        {"2944144221", std::nullopt},
        {"", std::nullopt},
        // An Arabic-Indic digit counts as a number but is no ASCII digit.
        {"294 414 42\u0662", std::nullopt},
        {"\xff"
         "294414422",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<DeviceID> parsed = DeviceID::parse(c.text);
        EXPECT_EQ(parsed ? std::optional(parsed->rawNumber()) : std::nullopt, c.expected) << c.text;
    }
}

} // namespace
} // namespace orvant
