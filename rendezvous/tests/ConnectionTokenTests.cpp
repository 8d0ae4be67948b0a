/*
 * Pins the token format: "ov1_" and the URL-safe Base64 of a four-byte IV followed by the query,
 * which is XORed with the SHA-256 of the IV and a label. tokenFor builds tokens by hand, so
 * decoding can be tested with queries written freely, while another test unscrambles what encode
 * wrote. Both times are fixed, so results do not depend on the real clock.
 */
#include "platform/runtime/Clock.h"
#include "protocol/Bytes.h"
#include "rendezvous/ConnectionToken.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;

// Calendar time from a count since 1970.
constexpr runtime::Clock::WallTime at(std::chrono::milliseconds sinceEpoch) {
    return runtime::Clock::WallTime(sinceEpoch);
}

// The 900 ms show that encoding drops fractions of a second. `now` differs from it, so a stamp
// that fell back to `now` can be told apart.
const auto created = at(1'800'000'000'900ms);
const auto now = at(1'900'000'000s);

// A token around any query text, scrambled the way the browser client scrambles it.
std::string tokenFor(std::string_view query, Bytes iv = {1, 2, 3, 4}) {
    Bytes seed = iv;
    seed.insert(seed.end(), ConnectionToken::keystreamLabel.begin(), ConnectionToken::keystreamLabel.end());
    const crypto::Digest keystream = crypto::sha256(seed);
    Bytes bytes = iv;
    // The digest has 32 bytes and is used again from its start: byte 32 of the query meets
    // keystream[0].
    for (std::size_t i = 0; i < query.size(); ++i)
        bytes.push_back(static_cast<std::uint8_t>(query[i]) ^ keystream[i % 32]);
    return "ov1_" + base64::encodeURL(bytes);
}

TEST(ConnectionToken, PasswordsComeBackUnchanged) {
    // Several of these would break an unescaped query: "x&pwd=y" would read as a second pwd field.
    for (const char* password : {"a+b", "x&pwd=y", "=", "two words", "Grüße €", "k7m2pq"}) {
        const ConnectionToken token("294 414 422", password, created);
        const std::string text = token.encode();
        ASSERT_TRUE(text.starts_with("ov1_")) << text;
        // The search starts after the prefix; '=' is not in the set, so padding would fail too.
        EXPECT_EQ(
            text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 4),
            std::string::npos)
            << text;
        const std::optional<ConnectionToken> decoded = ConnectionToken::decode(text, now);
        ASSERT_TRUE(decoded) << password;
        EXPECT_EQ(decoded->deviceID(), "294414422");
        EXPECT_EQ(decoded->password(), password);
        EXPECT_EQ(decoded->createdAt(), at(1'800'000'000s)) << "whole seconds";
    }
}

TEST(ConnectionToken, TheQueryEscapesAllButAlphanumericsAndLeavesOutAnEmptyPassword) {
    // Decoding the scrambled bytes shows the query the browser client reads.
    const auto query = [](const ConnectionToken& token) {
        const Bytes bytes = *base64::decodeURL(token.encode().substr(4));
        Bytes seed(bytes.begin(), bytes.begin() + 4);
        seed.insert(seed.end(), ConnectionToken::keystreamLabel.begin(),
                    ConnectionToken::keystreamLabel.end());
        const crypto::Digest keystream = crypto::sha256(seed);
        std::string text;
        // The keystream counts from the end of the IV, so byte 4 of the token uses keystream[0].
        for (std::size_t i = 4; i < bytes.size(); ++i)
            text += static_cast<char>(bytes[i] ^ keystream[(i - 4) % 32]);
        return text;
    };
    // The letter ü stays as UTF-8, while '+', the blank and '&' become %2B, %20 and %26.
    EXPECT_EQ(query(ConnectionToken("294414422", "a+ b&ü", created)),
              "id=294414422&pwd=a%2B%20b%26ü&ts=1800000000");
    EXPECT_EQ(query(ConnectionToken("294414422", "", created)), "id=294414422&ts=1800000000");
    const ConnectionToken noPassword("294414422", std::nullopt, created);
    EXPECT_EQ(query(noPassword), "id=294414422&ts=1800000000");
    EXPECT_EQ(ConnectionToken::decode(noPassword.encode(), now)->password(), std::nullopt);
    EXPECT_NE(noPassword.encode(), noPassword.encode()) << "a new IV every time";
}

TEST(ConnectionToken, DecodingReadsQueriesLeniently) {
    struct Case {
        std::string query;
        std::optional<std::string> deviceID;
        std::optional<std::string> password;
        std::chrono::system_clock::time_point createdAt;
    };
    // A field splits at its first '=', so "id==7" gives "=7", and the later of two ids wins. A
    // broken escape such as %zz stays as written. A ts that is no number, or too large for a
    // double like 1e400, gives `now`. Without an id, or with a blank one, there is no token.
    const Case cases[] = {
        {"id=294414422&ts=1800000000", "294414422", std::nullopt, at(1'800'000'000s)},
        {"ts=12.5&&id=1%202&x=y&pwd=%zz", "12", "%zz", at(12'500ms)},
        {"==id=5&id=6&ts=soon", "6", std::nullopt, now},
        {"id==7&pwd=a=b&ts=1e400", "=7", "a=b", now},
        {"pwd=x&ts=1", std::nullopt, std::nullopt, now},
        {"id=&ts=1", std::nullopt, std::nullopt, now},
        {"id=%20%20&ts=1", std::nullopt, std::nullopt, now},
    };
    for (const Case& c : cases) {
        // The blank and the newline around the token must be ignored.
        const std::optional<ConnectionToken> decoded =
            ConnectionToken::decode(" " + tokenFor(c.query) + "\n", now);
        ASSERT_EQ(decoded.has_value(), c.deviceID.has_value()) << c.query;
        if (decoded) {
            EXPECT_EQ(decoded->deviceID(), *c.deviceID) << c.query;
            EXPECT_EQ(decoded->password(), c.password) << c.query;
            EXPECT_EQ(decoded->createdAt(), c.createdAt) << c.query;
        }
    }
}

// Wrong in different ways: another prefix, characters outside the alphabet, nothing behind the
// prefix, a query with a byte that is not UTF-8.
TEST(ConnectionToken, TextsThatAreNoTokenGiveNothing) {
    for (const std::string& text : {std::string("ov2_AAAAAAAA"), std::string("ov1_***"),
                                    std::string("ov1_AQIDBA"), std::string("ov1_"), tokenFor("id=1\xff")}) {
        EXPECT_EQ(ConnectionToken::decode(text, now), std::nullopt) << text;
    }
}

} // namespace
} // namespace orvant
