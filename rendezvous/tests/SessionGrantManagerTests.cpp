/*
 * Checks the grant tokens that SessionGrantManager writes and the verdicts it returns on them. A
 * token is "grant_", a base64url JSON payload, a dot and the base64url HMAC-SHA256 of that JSON.
 * Tests either take a token from createGrant and pass it, whole or altered, to verifyGrant, or
 * sign a payload of their own with the manager's key to reach field checks that createGrant's
 * output would never trip. Time comes from a fake clock, so expiry is tested to the millisecond
 * without waiting. Verifying a single-use grant changes the manager's state, so the order of calls
 * within a test matters.
 */
#include "platform/runtime/testing/FakeClock.h"
#include "protocol/Bytes.h"
#include "rendezvous/SessionGrantManager.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

namespace orvant {
namespace {

using Result = GrantVerificationResult;

// GoogleTest builds a new fixture for each test, so grants used up in one test are unknown to the
// next.
class SessionGrantManagerTest : public ::testing::Test {
protected:
    static nlohmann::json payloadOf(const std::string& token) {
        // The prefix "grant_" is six characters long, so the payload runs from index 6 up to the
        // first dot.
        const std::string piece = token.substr(6, token.find('.') - 6);
        const Bytes bytes = *base64::decodeURL(piece);
        return nlohmann::json::parse(bytes);
    }
    // A token for `payload` signed with `key`, as another implementation with the same key would write it.
    static std::string signedToken(const std::string& payload, const SessionGrantManager::Key& key) {
        return "grant_" + base64::encodeURL(asBytes(payload)) + "." +
               base64::encodeURL(crypto::hmacSha256(key, asBytes(payload)));
    }

    // The start time lies 750 ms past a whole second, so that tests can tell whether an expiry is
    // rounded down, rounded up or kept fractional.
    std::shared_ptr<runtime::testing::FakeClock> clock_ = std::make_shared<runtime::testing::FakeClock>(
        runtime::Clock::WallTime(std::chrono::milliseconds(1'800'000'000'750)));
    // A fixed key lets signedToken compute the same MAC as the manager under test.
    SessionGrantManager::Key key_{7, 7, 7};
    // Declared last because members are initialised in order of declaration and this one takes the
    // two above. It shares the clock through the pointer, so a test can move time after the
    // manager is built.
    SessionGrantManager grants_{key_, clock_};
};

TEST_F(SessionGrantManagerTest, TheTokenIsSortedCompactJsonAndItsMac) {
    const std::string token = grants_.createGrant("294 414 422", 900, true);
    const nlohmann::json payload = payloadOf(token);
    // nlohmann::json keeps object keys sorted and dump() adds no white space, so this is the
    // canonical text whatever layout the token used. Only a token written in that same layout can
    // equal the re-signed one below.
    const std::string json = payload.dump();
    // Expiry is 1800000000.750 + 900 = 1800000900.750, written as the whole second 1800000900. The
    // spaces are gone from the device ID.
    EXPECT_TRUE(std::regex_match(
        json, std::regex(R"(\{"exp":1800000900,"gid":"[0-9A-F-]{36}","id":"294414422","single":true\})")))
        << json;
    EXPECT_EQ(token, signedToken(json, key_));
    // A 32-byte MAC takes 44 base64 characters with one "=", hence 43 without padding.
    EXPECT_TRUE(std::regex_match(token, std::regex("grant_[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]{43}"))) << token;
}

TEST_F(SessionGrantManagerTest, ASingleUseGrantIsValidOnce) {
    const std::string token = grants_.createGrant("294 414 422", 900, true);
    // The grant ID is made anew by createGrant, so the expected value has to be read back from the
    // token.
    const std::string grantID = payloadOf(token)["gid"];
    EXPECT_EQ(grants_.verifyGrant(token, "294414422"), Result::valid(grantID, "294414422"));
    // The spaced ID gives alreadyUsed rather than malformed, which shows that verifyGrant ignores
    // the spaces too.
    EXPECT_EQ(grants_.verifyGrant(token, "294 414 422"), Result::alreadyUsed());
}

TEST_F(SessionGrantManagerTest, AMultiUseGrantIsValidUntilItsExpiryInclusive) {
    // 1800000000.750 + 10.5 = 1800000011.250, which is stored as 1800000011.
    const std::string token = grants_.createGrant("294414422", 10.5, false);
    for (int use = 0; use < 3; ++use) {
        EXPECT_TRUE(grants_.verifyGrant(token, "294414422").isValid());
    }
    clock_->setWallTime(runtime::Clock::WallTime(std::chrono::seconds(1'800'000'011)));
    EXPECT_TRUE(grants_.verifyGrant(token, "294414422").isValid()) << "valid at the instant of its expiry";
    // One millisecond past the stored second is enough to expire, so the check compares at finer
    // than whole-second precision.
    clock_->setWallTime(runtime::Clock::WallTime(std::chrono::milliseconds(1'800'000'011'001)));
    EXPECT_EQ(grants_.verifyGrant(token, "294414422"), Result::expired());
}

TEST_F(SessionGrantManagerTest, ALifetimeOfZeroHasExpiredAMomentLater) {
    // The expiry is cut down to 1800000000 while the clock already reads 1800000000.750, so the
    // grant is expired without the clock moving.
    const std::string token = grants_.createGrant("294414422", 0, true);
    EXPECT_EQ(grants_.verifyGrant(token, "294414422"), Result::expired());
}

TEST_F(SessionGrantManagerTest, AnotherDeviceIDIsMalformedAndConsumesNothing) {
    const std::string token = grants_.createGrant("294414422", 900, true);
    EXPECT_EQ(grants_.verifyGrant(token, "785210121"), Result::malformed());
    // The wrong device must not use up the grant, so the right one still succeeds afterwards.
    EXPECT_TRUE(grants_.verifyGrant(token, "294414422").isValid());
}

TEST_F(SessionGrantManagerTest, TamperingAndForeignKeysAreCaught) {
    const std::string token = grants_.createGrant("294414422", 900, true);
    const std::size_t dot = token.find('.');
    struct Case {
        std::string name;
        std::string token;
        Result expected;
    };
    std::string payloadChanged = token;
    // The replacement is also in the base64url alphabet, so the payload still decodes and only the
    // MAC comparison can reject it. As "{" encodes to a leading "e", the altered text is no longer
    // JSON, and the expected invalidSignature shows that the MAC is checked before parsing.
    payloadChanged[6] = payloadChanged[6] == 'e' ? 'f' : 'e';
    std::string macChanged = token;
    // The first MAC character is changed because its six bits all belong to the first byte. The
    // last of the 43 characters carries two spare bits, so changing that one need not change the
    // MAC.
    macChanged[dot + 1] = macChanged[dot + 1] == 'A' ? 'B' : 'A';
    // The cases run in this order against one manager. The double-dot case is accepted and uses up
    // the grant, so the cases after it also show that a badly formed token is reported as
    // malformed and not as already used.
    const Case cases[] = {
        {"payload character", payloadChanged, Result::invalidSignature()},
        {"MAC character", macChanged, Result::invalidSignature()},
        {"undecodable MAC", token.substr(0, dot + 1) + "A", Result::malformed()},
        {"another run's key", SessionGrantManager(std::nullopt, clock_).createGrant("294414422", 900, true),
         Result::invalidSignature()},
        {"two dots read as one", token.substr(0, dot) + ".." + token.substr(dot + 1), Result::valid("", "")},
        {"three pieces", token + ".AAAA", Result::malformed()},
        {"one piece", token.substr(0, dot), Result::malformed()},
        {"nothing", "grant_", Result::malformed()},
        {"other prefix", "grunt_" + token.substr(6), Result::malformed()},
    };
    for (const Case& c : cases) {
        const Result result = grants_.verifyGrant(c.token, "294414422");
        // The valid entry in the table only marks that acceptance is expected. Its empty IDs are
        // not compared, as the real grant ID differs from run to run.
        if (c.expected.isValid())
            EXPECT_TRUE(result.isValid()) << c.name << ": " << result;
        else
            EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST_F(SessionGrantManagerTest, WellSignedPayloadsWithBadFieldsAreMalformedAndOddSinglesSingleUse) {
    // These payloads carry a correct MAC, so the rejection must come from parsing: no gid, exp as
    // a string, a fractional exp, a numeric id, an array instead of an object, and text that is
    // not JSON.
    for (const char* payload :
         {R"({"exp":1800000900,"id":"294414422"})", R"({"exp":"1800000900","gid":"G","id":"294414422"})",
          R"({"exp":1800000900.5,"gid":"G","id":"294414422"})",
          R"({"exp":1800000900,"gid":"G","id":294414422})", R"([1,2])", "not json"}) {
        EXPECT_EQ(grants_.verifyGrant(signedToken(payload, key_), "294414422"), Result::malformed())
            << payload;
    }
    // A missing "single" and a non-boolean one both count as single use, the stricter reading. The
    // gids differ so that the second payload is not taken for the grant that the first has used
    // up.
    for (const char* payload : {R"({"exp":1800000900,"gid":"A","id":"294414422"})",
                                R"({"exp":1800000900,"gid":"B","id":"294414422","single":0})"}) {
        EXPECT_TRUE(grants_.verifyGrant(signedToken(payload, key_), "294414422").isValid()) << payload;
        EXPECT_EQ(grants_.verifyGrant(signedToken(payload, key_), "294414422"), Result::alreadyUsed())
            << payload;
    }
}

// Checking that a grant is unused and marking it used must be one atomic step, or two threads
// could both be accepted.
TEST_F(SessionGrantManagerTest, ConcurrentChecksAcceptASingleUseGrantOnce) {
    const std::string token = grants_.createGrant("294414422", 900, true);
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (grants_.verifyGrant(token, "294414422").isValid())
                ++accepted;
        });
    }
    // Joining comes before the count is read, and before the locals that the threads hold by
    // reference go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(accepted.load(), 1);
}

} // namespace
} // namespace orvant
