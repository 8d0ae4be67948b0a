/*
 * Checks how temporary passwords, the unattended password and session resume tokens are accepted
 * or refused, and how failed attempts add up to one shared lock-out. Two layers are watched:
 * store_ judges a login at once on the calling thread, while the values manager_ publishes follow
 * a lock-out or reset in the store when main_.drain() runs the queued work. Assertions placed
 * before a drain therefore pin down the delay, and those after it the final state. Tests move time
 * by advancing clock_ and drive the countdown with ticker_.tick(), which makes the expected
 * seconds exact. The PasswordGeneration tests use none of this shared state.
 */
#include "rendezvous/testing/PasswordManagerFixture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <regex>
#include <thread>

namespace orvant {
namespace {

using Result = PasswordVerificationResult;
using testing::PasswordManagerTest;

// Has the length of a temporary password but contains "o" and "1", which the alphabet leaves out,
// so it can never equal a generated one.
constexpr const char* wrong = "wrong1";

TEST_F(PasswordManagerTest, StartsWithAPasswordOverTheAlphabetAndWritesBothSettings) {
    // The pattern spells out the 31 permitted characters: 8 digits and 23 letters, without 0, 1,
    // i, l and o.
    EXPECT_TRUE(std::regex_match(current(), std::regex("[2-9a-hjkmnp-z]{6}"))) << current();
    EXPECT_FALSE(manager_->isLockedOut().value());
    EXPECT_TRUE(manager_->rotateOnDisconnect().value());
    EXPECT_FALSE(manager_->isUnattendedAccessEnabled().value());
    // A second store opened on the same file shows that the defaults were written to disk and are
    // not merely held in memory by settings_.
    system::SettingsStore written(settings_.file());
    EXPECT_EQ(written.value<bool>(PasswordManager::rotateOnDisconnectKey), true);
    EXPECT_EQ(written.value<bool>(PasswordManager::unattendedEnabledKey), false);
}

TEST_F(PasswordManagerTest, StoredSettingsAreReadAndAnotherTypeCountsAsAbsent) {
    // A string under a Boolean key must not be read as false: the manager falls back to its
    // default of true and replaces the entry. The other key holds a real Boolean that differs from
    // its default of false, so reading it back shows that stored values do win.
    settings_.set(PasswordManager::rotateOnDisconnectKey, std::string("no"));
    settings_.set(PasswordManager::unattendedEnabledKey, true);
    const std::shared_ptr<PasswordManager> restarted = makeManager();
    EXPECT_TRUE(restarted->rotateOnDisconnect().value());
    EXPECT_TRUE(restarted->isUnattendedAccessEnabled().value());
    EXPECT_EQ(settings_.value<bool>(PasswordManager::rotateOnDisconnectKey), true)
        << "written back as a Bool";

    // False differs from the default, so this result can only come from the stored entry.
    settings_.set(PasswordManager::rotateOnDisconnectKey, false);
    EXPECT_FALSE(makeManager()->rotateOnDisconnect().value());
}

TEST_F(PasswordManagerTest, TheTemporaryPasswordIsTrimmedButCaseSensitive) {
    struct Case {
        std::string input;
        bool accepted;
    };
    // Case sensitivity shows only on a password with a letter; one of digits alone comes once in ~3,500.
    const auto hasLetter = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(c) != 0; });
    };
    // Passing false renews without a grace period, so no earlier password stays valid beside the
    // one under test.
    while (!hasLetter(current()))
        manager_->regenerateTemporaryPassword(false);
    // The loop above guarantees that this differs from the current password in at least one
    // letter.
    std::string upper = current();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    // The fourth row starts with U+3000, the ideographic space, so trimming has to know more than
    // ASCII blanks. The empty row shows that having no unattended password set does not make empty
    // input match.
    const Case cases[] = {
        {current(), true},
        {current() + "\n", true},
        {"  " + current() + " \t", true},
        {"\u3000" + current(), true},
        {upper, false},
        {"", false},
    };
    for (const Case& c : cases) {
        const Result result = check(c.input);
        EXPECT_EQ(result.isSuccess(), c.accepted) << c.input << ": " << result;
        // Each row starts from a count of zero, so refused rows cannot add up to a lock-out and
        // spoil the rows after them.
        store_.resetFailedAttempts();
    }
}

// Follows one lock-out from the first failure to its end. The result carries the attempts left, 2
// and then 1, and the third failure returns the lock-out itself with its full 300 seconds.
TEST_F(PasswordManagerTest, ThreeFailuresLockEveryoneOutForFiveMinutes) {
    EXPECT_EQ(check(wrong), Result::invalidPassword(2));
    EXPECT_EQ(check(""), Result::invalidPassword(1)) << "an empty input counts";
    // Must be taken before the third failure, because the lock-out leads to a new temporary
    // password once the main thread runs.
    const std::string guessedAt = current();
    EXPECT_EQ(check("rt_0123456789ABCDEF0123456789ABCDEF"), Result::lockedOut(300))
        << "an unknown token counts";

    // Remaining time is rounded up: 300 - 1.5 = 298.5 seconds is reported as 299. Rounding down
    // would show 0 while logins are still refused.
    clock_->advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(check(guessedAt), Result::lockedOut(299)) << "the right password is refused while locked";
    EXPECT_EQ(check(wrong), Result::lockedOut(299)) << "and nothing counts";
    EXPECT_TRUE(store_.isLockedOut());
    EXPECT_EQ(store_.lockoutRemainingSeconds(), 299);

    // The interface follows once the main thread runs.
    EXPECT_FALSE(manager_->isLockedOut().value());
    // Runs the work queued by the lock-out: it publishes the locked state and replaces the
    // password. The published seconds are still the 300 the lock-out began with, although the
    // store already says 299, because no tick has updated them.
    main_.drain();
    EXPECT_TRUE(manager_->isLockedOut().value());
    EXPECT_EQ(manager_->lockoutRemainingSeconds().value(), 300);
    EXPECT_NE(current(), guessedAt);

    // Neither the guessed-at password nor the new one is accepted during the lock-out...
    EXPECT_EQ(check(current()), Result::lockedOut(299));
    // ...and 300 s after its start the first check is judged normally.
    clock_->advance(std::chrono::milliseconds(298'500));
    EXPECT_EQ(check(wrong), Result::invalidPassword(2));
    EXPECT_EQ(check(guessedAt), Result::invalidPassword(1)) << "the guessed-at password was replaced";
    EXPECT_TRUE(check(current()).isSuccess());
}

TEST_F(PasswordManagerTest, ASuccessClearsTheCount) {
    EXPECT_EQ(check(wrong), Result::invalidPassword(2));
    EXPECT_EQ(check(wrong), Result::invalidPassword(1));
    // Comes with one attempt left, the last moment at which a success can still clear the count.
    // Without the clearing, the next failure would lock.
    EXPECT_EQ(check(current()), Result::success());
    EXPECT_EQ(check(wrong), Result::invalidPassword(2));
}

// Native logins are judged elsewhere and only report their outcome to the store, so the store's
// answer matters even for a success: during a lock-out it is lockedOut, and the caller must refuse
// the login.
TEST_F(PasswordManagerTest, NativeLoginsCountInTheSameLockout) {
    EXPECT_EQ(store_.nativeLoginLockout(), std::nullopt);
    EXPECT_EQ(store_.recordNativeLoginFailure(), Result::invalidPassword(2));
    EXPECT_EQ(store_.recordNativeLoginFailure(), Result::invalidPassword(1));
    // Two native failures and one password failure make three, so the routes share a counter and
    // switching between them gains no extra attempts.
    EXPECT_EQ(check(wrong), Result::lockedOut(300));

    EXPECT_EQ(store_.nativeLoginLockout(), 300);
    EXPECT_EQ(store_.recordNativeLoginSuccess(), Result::lockedOut(300)) << "the right password is refused";
    EXPECT_EQ(store_.recordNativeLoginFailure(), Result::lockedOut(300)) << "not counted while locked";
    EXPECT_EQ(check(current()), Result::lockedOut(300));

    // No drain is needed here: the store works out the end of the lock-out from the clock.
    clock_->advance(PasswordAuthStore::lockoutDuration);
    EXPECT_EQ(store_.nativeLoginLockout(), std::nullopt);
    EXPECT_EQ(store_.recordNativeLoginFailure(), Result::invalidPassword(2));
    EXPECT_EQ(store_.recordNativeLoginSuccess(), Result::success());
    EXPECT_EQ(check(wrong), Result::invalidPassword(2)) << "a native success clears the count";
}

// Only one earlier password is kept. Each rotation moves the current password into that place,
// starts a new 180-second grace period and pushes out whatever was there.
TEST_F(PasswordManagerTest, RotationOnDisconnectKeepsTheLastPasswordFor180Seconds) {
    const std::string first = current();
    manager_->onSessionDisconnected();
    const std::string second = current();
    EXPECT_NE(second, first);
    EXPECT_EQ(manager_->previousTemporaryPassword(), first);
    EXPECT_TRUE(manager_->isGracePeriodActive());

    // At 100 s the first password would still be within its own grace, so its refusal below is due
    // to the second rotation and not to time.
    clock_->advance(std::chrono::seconds(100));
    manager_->onSessionDisconnected();
    EXPECT_EQ(check(first), Result::invalidPassword(2)) << "only the password before the last rotation";
    EXPECT_TRUE(check(second).isSuccess());
    EXPECT_TRUE(check(current()).isSuccess());

    // Counted from the second rotation, 180 s is still inside the grace period and 180.001 s is
    // outside, so the limit is inclusive.
    clock_->advance(std::chrono::seconds(180));
    EXPECT_TRUE(check(second).isSuccess()) << "valid at the end of its grace";
    clock_->advance(std::chrono::milliseconds(1));
    // The failure leaves 2 attempts because the successful check just before cleared the count.
    EXPECT_EQ(check(second), Result::invalidPassword(2));
    EXPECT_FALSE(manager_->isGracePeriodActive());

    // The switch acts at once on the running manager and is saved as well; the password then
    // survives a disconnect unchanged.
    manager_->setRotateOnDisconnect(false);
    const std::string kept = current();
    manager_->onSessionDisconnected();
    EXPECT_EQ(current(), kept);
    EXPECT_EQ(settings_.value<bool>(PasswordManager::rotateOnDisconnectKey), false);
}

TEST_F(PasswordManagerTest, ARenewalWithoutGraceOrARevocationDropsThePreviousPassword) {
    const std::string first = current();
    manager_->onSessionDisconnected();
    // The disconnect put the first password into its grace period. Renewing with false must empty
    // that place, not fill it with the password being replaced.
    manager_->regenerateTemporaryPassword(false);
    EXPECT_FALSE(check(first).isSuccess());
    EXPECT_EQ(manager_->previousTemporaryPassword(), std::nullopt);

    const std::string token = tokens_.create();
    // Taken before the disconnect so that it becomes the previous password, which would still be
    // in its grace period if the revocation left it alone.
    const std::string beforeRevocation = current();
    manager_->onSessionDisconnected();
    manager_->revokeSessionResumeTokens();
    EXPECT_FALSE(check(token).isSuccess());
    EXPECT_FALSE(check(beforeRevocation).isSuccess());
    EXPECT_TRUE(check(current()).isSuccess());
}

TEST_F(PasswordManagerTest, PublishedValuesChangeOnlyOnTheMainThread) {
    // Each entry records whether the main context was running at the time of the change, not the
    // new value. A false would mean that a subscriber was called from a network thread.
    std::vector<bool> lockedChangesOnMain;
    auto locked = manager_->isLockedOut().subscribe(
        [&](const bool&) { lockedChangesOnMain.push_back(main_.isRunning()); });
    std::vector<bool> passwordChangesOnMain;
    auto password = manager_->currentTemporaryPassword().subscribe(
        [&](const std::string&) { passwordChangesOnMain.push_back(main_.isRunning()); });

    // Three failures and a reset from network threads.
    std::thread network([this] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            store_.verifyPassword(wrong);
        }
    });
    // Joining first means the failures are complete, so the empty vectors show work waiting in the
    // queue and not a thread that has yet to run. They also show that subscribing does not deliver
    // the current value.
    network.join();
    EXPECT_TRUE(lockedChangesOnMain.empty());
    EXPECT_TRUE(passwordChangesOnMain.empty());
    main_.drain();
    EXPECT_EQ(lockedChangesOnMain, std::vector<bool>{true});
    EXPECT_EQ(passwordChangesOnMain, std::vector<bool>{true}) << "the guessed-at password is replaced there";

    std::thread resetter([this] { store_.resetFailedAttemptsDirect(); });
    resetter.join();
    // Had the reset waited for the main thread, this check would return lockedOut. It counts as a
    // first failure and leaves 2 attempts.
    EXPECT_TRUE(check(wrong) == Result::invalidPassword(2)) << "the store is reset at once";
    EXPECT_TRUE(manager_->isLockedOut().value()) << "the interface a moment later";
    main_.drain();
    EXPECT_FALSE(manager_->isLockedOut().value());
    // Two changes, locking and unlocking, both made on the main thread.
    EXPECT_EQ(lockedChangesOnMain, (std::vector<bool>{true, true}));
}

TEST_F(PasswordManagerTest, AResetFromAnotherThreadNeverErasesALockOutThatBeganAfterIt) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        check(wrong);
    }
    // Publishes the first lock-out, so that the reset and the second lock-out are the only steps
    // still to follow.
    main_.drain();
    std::thread network([this] {
        store_.resetFailedAttemptsDirect();
        // Three more guesses before the main thread has followed the reset.
        for (int attempt = 0; attempt < 3; ++attempt) {
            store_.verifyPassword(wrong);
        }
    });
    network.join();
    // The main thread now catches up with a reset that is already out of date. If it cleared the
    // store again, or published the unlocked state last, the second lock-out would be lost or
    // hidden.
    main_.drain();
    EXPECT_TRUE(store_.isLockedOut());
    EXPECT_TRUE(check(current()) == Result::lockedOut(300)) << "the second lock-out holds";
    EXPECT_TRUE(manager_->isLockedOut().value());
    EXPECT_EQ(manager_->lockoutRemainingSeconds().value(), 300);
    // The countdown must be running for the second lock-out, or the published seconds would stay
    // at 300.
    EXPECT_TRUE(ticker_.isActive());
}

TEST_F(PasswordManagerTest, TheCountdownPublishesTheSecondsLeftAndEnds) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        check(wrong);
    }
    main_.drain();
    // Without an active ticker the ticks below would mean nothing, so the test stops here.
    ASSERT_TRUE(ticker_.isActive());
    std::vector<int> shown;
    // Subscribing after the drain keeps the initial 300 out of the list, leaving only what the
    // ticks publish.
    auto seconds =
        manager_->lockoutRemainingSeconds().subscribe([&](const int& value) { shown.push_back(value); });

    // The seconds are computed from the clock and not by counting ticks: 300 - 1.2 = 298.8 gives
    // 299, and 250 s later 48.8 gives 49, although only two ticks took place.
    clock_->advance(std::chrono::milliseconds(1200));
    ticker_.tick();
    EXPECT_EQ(manager_->lockoutRemainingSeconds().value(), 300) << "changes only on the main thread";
    main_.drain();
    clock_->advance(std::chrono::seconds(250));
    ticker_.tick();
    main_.drain();
    EXPECT_EQ(shown, (std::vector<int>{299, 49}));
    EXPECT_TRUE(manager_->isLockedOut().value());

    // The total is now 300.2 s, past the end. This tick publishes 0, clears the locked state and
    // stops the ticker.
    clock_->advance(std::chrono::seconds(49));
    ticker_.tick();
    main_.drain();
    EXPECT_FALSE(manager_->isLockedOut().value());
    EXPECT_EQ(manager_->lockoutRemainingSeconds().value(), 0);
    EXPECT_FALSE(ticker_.isActive());
}

TEST_F(PasswordManagerTest, ResettingByHandEndsTheLockoutAndItsCountdown) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        check(wrong);
    }
    main_.drain();
    // Called on the manager, the reset shows in the published values at once, with no drain before
    // the assertions.
    manager_->resetFailedAttempts();
    EXPECT_FALSE(manager_->isLockedOut().value());
    EXPECT_EQ(manager_->lockoutRemainingSeconds().value(), 0);
    EXPECT_FALSE(ticker_.isActive());
    EXPECT_TRUE(check(current()).isSuccess());

    const std::string token = tokens_.create();
    for (int attempt = 0; attempt < 3; ++attempt) {
        check(wrong);
    }
    manager_->emergencyDisconnectAndInvalidateAll();
    EXPECT_FALSE(check(token).isSuccess());
}

TEST_F(PasswordManagerTest, UnattendedPasswordAcceptedWhileOnAndAfterARestart) {
    // Input that is blank after trimming is ignored without an error: nullopt means no failure,
    // not that something was saved.
    EXPECT_EQ(manager_->setUnattendedPassword(" \n\t"), std::nullopt);
    EXPECT_FALSE(manager_->hasUnattendedPasswordSet());
    EXPECT_FALSE(std::filesystem::exists(unattendedFile()));

    // Setting a password also switches unattended access on and saves that switch. Blanks at the
    // ends are dropped, while those between the words remain part of the password.
    EXPECT_EQ(manager_->setUnattendedPassword("  Long Permanent Pass  "), std::nullopt);
    EXPECT_TRUE(manager_->hasUnattendedPasswordSet());
    EXPECT_TRUE(manager_->isUnattendedAccessEnabled().value());
    EXPECT_EQ(settings_.value<bool>(PasswordManager::unattendedEnabledKey), true);
    EXPECT_TRUE(check("Long Permanent Pass").isSuccess());
    EXPECT_TRUE(check(" Long Permanent Pass\n").isSuccess());
    EXPECT_FALSE(check("long permanent pass").isSuccess());

    // Releasing the old manager first ensures it is gone before the new one loads. With the
    // assignment alone, the new manager would be built while the old one still existed.
    manager_.reset();
    manager_ = makeManager();
    EXPECT_TRUE(manager_->hasUnattendedPasswordSet());
    EXPECT_TRUE(check("Long Permanent Pass").isSuccess()) << "after a restart";

    // Switching off keeps the password stored, so hasUnattendedPasswordSet() alone does not tell
    // whether it is accepted.
    manager_->setUnattendedAccessEnabled(false);
    EXPECT_TRUE(manager_->hasUnattendedPasswordSet());
    EXPECT_FALSE(check("Long Permanent Pass").isSuccess()) << "switched off";

    EXPECT_EQ(manager_->clearUnattendedPassword(), std::nullopt);
    EXPECT_FALSE(manager_->hasUnattendedPasswordSet());
    EXPECT_FALSE(std::filesystem::exists(unattendedFile()));
    // A newly built manager finds nothing either, so clearing reached the disk and not just
    // memory.
    EXPECT_FALSE(makeManager()->hasUnattendedPasswordSet());
}

TEST_F(PasswordManagerTest, AnUnattendedPasswordThatCannotBeSavedIsReportedAndWorksForThisRun) {
    // A folder standing where the file belongs makes both saving and removing fail, without
    // depending on the permissions of the user running the tests.
    std::filesystem::create_directories(unattendedFile());
    const std::optional<UnattendedPasswordError> failure =
        manager_->setUnattendedPassword("Long Permanent Pass");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), UnattendedPasswordError::Case::notSaved);
    EXPECT_TRUE(failure->description().starts_with("The unattended password could not be saved: "))
        << failure->what();
    EXPECT_TRUE(check("Long Permanent Pass").isSuccess());
    EXPECT_TRUE(std::filesystem::is_directory(unattendedFile()));

    // The failed removal is reported, but the password stops working in this run all the same. A
    // caller must not take the error to mean that it is still accepted.
    const std::optional<UnattendedPasswordError> notRemoved = manager_->clearUnattendedPassword();
    ASSERT_TRUE(notRemoved);
    EXPECT_EQ(notRemoved->errorCase(), UnattendedPasswordError::Case::notRemoved);
    EXPECT_FALSE(check("Long Permanent Pass").isSuccess());
}

TEST_F(PasswordManagerTest, ResumeTokensLogInUntilTheyAreRevoked) {
    const std::string token = tokens_.create();
    EXPECT_EQ(check(wrong), Result::invalidPassword(2));
    EXPECT_EQ(check(" " + token + "\n"), Result::success());
    EXPECT_EQ(check(wrong), Result::invalidPassword(2)) << "the token's success cleared the count";
    tokens_.revokeAll();
    // Leaves 1 and not 2: a revoked token counts as a failure like any other, on top of the wrong
    // password before it.
    EXPECT_EQ(check(token), Result::invalidPassword(1));
}

// Uses the default random source, while the next test supplies its own bytes.
TEST(PasswordGeneration, PasswordsUseOnlyTheAlphabet) {
    for (int i = 0; i < 1000; ++i) {
        const std::string password = PasswordManager::generateSecurePassword();
        ASSERT_EQ(password.size(), PasswordManager::passwordLength);
        ASSERT_EQ(password.find_first_not_of(PasswordManager::alphabet), std::string::npos) << password;
    }
}

TEST(PasswordGeneration, TenThousandPasswordsAreUniformOverTheAlphabet) {
    // A seeded generator makes the statistic the same on every run; a modulo-biased mapping of its bytes
    // would favour 8 of the 31 characters by 9 to 8 and give a statistic near 170.
    std::mt19937 generator(20240521);
    const auto randomBytes = [&generator](std::size_t count) {
        Bytes bytes(count);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(generator());
        }
        return bytes;
    };
    std::array<int, 256> counts{};
    const int passwords = 10'000;
    for (int i = 0; i < passwords; ++i) {
        const std::string password = PasswordManager::generateSecurePassword(randomBytes);
        ASSERT_EQ(password.size(), PasswordManager::passwordLength);
        for (char c : password) {
            ASSERT_NE(PasswordManager::alphabet.find(c), std::string_view::npos) << password;
            // The cast keeps the index within 0 to 255 even where char is signed.
            ++counts[static_cast<unsigned char>(c)];
        }
    }
    // 10,000 passwords of 6 characters over 31 symbols make 60,000 / 31, or about 1,935.5, per
    // character. The divisor is a double so that the fraction is kept.
    const double expected =
        passwords * PasswordManager::passwordLength / double(PasswordManager::alphabet.size());
    double chiSquare = 0;
    for (char c : PasswordManager::alphabet) {
        const double difference = counts[static_cast<unsigned char>(c)] - expected;
        chiSquare += difference * difference / expected;
    }
    // The 0.001 critical value for 30 degrees of freedom.
    EXPECT_LT(chiSquare, 59.7);
}

// Eight threads make 160 checks in all: two must return invalidPassword and the other 158
// lockedOut. The clock stands still, so each refusal says exactly 300 seconds.
TEST_F(PasswordManagerTest, ConcurrentFailuresCountAsOneSequence) {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::vector<int> remainingAttempts;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            for (int attempt = 0; attempt < 20; ++attempt) {
                const Result result = store_.verifyPassword(wrong);
                if (result.resultCase() == Result::Case::invalidPassword) {
                    // Guards only the test's own vector; the store is called without it, so the
                    // checks really do overlap.
                    std::lock_guard guard(lock);
                    remainingAttempts.push_back(result.remainingAttempts());
                } else {
                    EXPECT_EQ(result, Result::lockedOut(300));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // However the checks interleave, they count as 2, 1, then one lock-out that refuses all the rest.
    std::sort(remainingAttempts.begin(), remainingAttempts.end());
    EXPECT_EQ(remainingAttempts, (std::vector<int>{1, 2}));
    // One queued job and one ticker start show that the lock-out was announced once, not again for
    // each refused check.
    EXPECT_EQ(main_.drain(), 1u);
    EXPECT_EQ(ticker_.starts(), 1);
}

} // namespace
} // namespace orvant
