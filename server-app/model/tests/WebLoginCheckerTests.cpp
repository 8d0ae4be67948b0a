/*
 * Runs one login check against the permanent password, a temporary password, resume tokens and
 * session grants, comparing most refusals by their exact text. The tests reach the checker's state
 * through the fixture's store and grants, which they also change directly to set up passwords,
 * grants and revocations. Wrong passwords are counted in that shared store, so the order of checks
 * within a test matters: each failure lowers the remaining attempts and a success restores them.
 */
#include "server-app/model/WebLoginChecker.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvant {
namespace {

constexpr std::string_view deviceID = "123456789";

class WebLoginCheckerTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the tokens must stay above the store that
    // is constructed from them. GoogleTest builds a new fixture for each test, so no failure count
    // or revocation carries over.
    SessionResumeTokens resumeTokens;
    PasswordAuthStore store{resumeTokens};
    SessionGrantManager grants{SessionGrantManager::Key{}};

    std::unique_ptr<WebLoginChecker> makeChecker(LicensingEdition edition = LicensingEdition::global) {
        auto checker = std::make_unique<WebLoginChecker>(WebLoginChecker::Dependencies{edition, store, grants, [] {
                                                             return std::string(deviceID);
                                                         }});
        // Few iterations: the check derives with whatever count the verifier carries.
        checker->updateVerifier(PasswordVerifier::create("correct horse", 1000));
        return checker;
    }

    // Must start with no failures counted. A failed ASSERT_TRUE here returns from this helper
    // only; the calling test would run on.
    void lockOut(WebLoginChecker& checker) {
        for (int i = 0; i < PasswordAuthStore::maxFailedAttempts; ++i) {
            checker.check("wrong");
        }
        ASSERT_TRUE(store.isLockedOut());
    }

    static std::string errorOf(const WebLoginResult& result) { return result.error.value_or("(success)"); }
};

TEST_F(WebLoginCheckerTest, EachCredentialKindIsCheckedAndRefusalsSayWhy) {
    auto owner = makeChecker();
    auto& checker = *owner;
    store.updateTemporaryPassword("abc234", std::nullopt, std::nullopt);

    EXPECT_EQ(errorOf(checker.check(" \t\r\n ")), "Password cannot be empty");
    // The empty text counted nothing: the first wrong password leaves two attempts.
    EXPECT_EQ(errorOf(checker.check("nope")), "Invalid password or PIN. Remaining attempts: 2");
    EXPECT_TRUE(checker.check("  correct horse\n").success);
    // The success cleared the counter.
    EXPECT_EQ(errorOf(checker.check("nope")), "Invalid password or PIN. Remaining attempts: 2");
    EXPECT_TRUE(checker.check("abc234").success);
    EXPECT_TRUE(checker.check(resumeTokens.create()).success);
    EXPECT_EQ(errorOf(checker.check("grant_garbage")), "Malformed session grant.");
    // A negative lifetime yields a grant that has already expired, so the test need not wait.
    EXPECT_EQ(errorOf(checker.check(grants.createGrant(deviceID, -10, false))),
              "Session link has expired (15m TTL). Please request a new link.");
    // The last argument makes the grant single-use: the first check consumes it and the second is
    // refused.
    auto single = grants.createGrant(deviceID, 900, true);
    EXPECT_TRUE(checker.check(single).success);
    EXPECT_EQ(errorOf(checker.check(single)), "This one-time session link has already been used.");
    // These two bytes are not valid UTF-8; only the refusal is checked, not its wording.
    EXPECT_FALSE(checker.check(std::string("\xff\xfe", 2)).success);
}

TEST_F(WebLoginCheckerTest, DuringALockOutOnlyAValidGrantIsAccepted) {
    auto owner = makeChecker();
    auto& checker = *owner;
    store.updateTemporaryPassword("abc234", std::nullopt, std::nullopt);
    lockOut(checker);

    for (auto credential : {"correct horse", "abc234", "wrong"}) {
        EXPECT_TRUE(errorOf(checker.check(credential)).starts_with("Login locked for ")) << credential;
    }
    // A garbage grant is refused as such and counts nothing; a valid one opens the host and ends the
    // lock-out.
    EXPECT_EQ(errorOf(checker.check("grant_eyJ4IjoxfQ.AAAA")), "Invalid session grant signature.");
    EXPECT_TRUE(store.isLockedOut());
    EXPECT_TRUE(checker.check(grants.createGrant(deviceID, 900, false)).success);
    EXPECT_FALSE(store.isLockedOut());
    EXPECT_TRUE(checker.check("correct horse").success);
}

TEST_F(WebLoginCheckerTest, TheRuEditionAnswersInRussian) {
    auto owner = makeChecker(LicensingEdition::ru);
    auto& checker = *owner;
    EXPECT_EQ(errorOf(checker.check("")), "Пароль не может быть пустым");
    EXPECT_EQ(errorOf(checker.check("nope")), "Неверный пароль или PIN. Осталось попыток: 2");
    EXPECT_EQ(errorOf(checker.check("nope")), "Неверный пароль или PIN. Осталось попыток: 1");
    // The third failure itself reports the lock-out, after 2 and then 1 attempts were left.
    EXPECT_EQ(errorOf(checker.check("nope")), "Вход временно заблокирован на 300 сек. из-за неверных попыток.");
}

TEST_F(WebLoginCheckerTest, RevokedGrantsNoLongerOpenTheHost) {
    auto owner = makeChecker();
    auto& checker = *owner;
    auto grant = grants.createGrant(deviceID, 900, false);
    // Revoking makes earlier grants fail the signature check, though their 900 seconds have not
    // run out; grants created afterwards are accepted.
    grants.revokeAllGrants();
    EXPECT_EQ(errorOf(checker.check(grant)), "Invalid session grant signature.");
    EXPECT_TRUE(checker.check(grants.createGrant(deviceID, 900, false)).success);
}

TEST_F(WebLoginCheckerTest, AVerifierIsReplacedOnlyByAnother) {
    auto owner = makeChecker();
    auto& checker = *owner;
    // An absent verifier leaves the current one in force, so the old password still works.
    checker.updateVerifier(std::nullopt);
    EXPECT_TRUE(checker.check("correct horse").success);
    checker.updateVerifier(PasswordVerifier::create("battery staple", 1000));
    EXPECT_TRUE(checker.check("battery staple").success);
    EXPECT_FALSE(checker.check("correct horse").success);
}

TEST_F(WebLoginCheckerTest, ChecksFromManyThreadsAtOnce) {
    auto owner = makeChecker();
    auto& checker = *owner;
    std::vector<std::thread> threads;
    std::atomic<int> successes = 0;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                if (i % 2 == 0) {
                    successes += checker.check("correct horse").success ? 1 : 0;
                } else {
                    checker.updateVerifier(checker.verifier());
                    // Neither this empty text nor a grant refused for its signature counts as a
                    // failure, so these threads cannot lock out the password checks.
                    checker.check("");
                    grants.revokeAllGrants();
                    // Another thread may revoke this grant before it is checked, so its result is
                    // ignored.
                    checker.check(grants.createGrant(deviceID, 900, true));
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four even-numbered threads make 20 checks each, and all 80 must succeed.
    EXPECT_EQ(successes, 80);
}

} // namespace
} // namespace orvant
