/*
 * Tests the parts beneath the password manager on their own: resume tokens, the salted digest kept
 * for the unattended password together with its file, and the clock that can be shifted by a file.
 * Time comes from a fake clock, so expiry is checked to the millisecond. Files live in temporary
 * folders, and several cases damage or replace them between calls to see that bad content leads to
 * a refusal or a default. The tests share no state with one another.
 */
#include "platform/runtime/testing/FakeClock.h"
#include "rendezvous/LoginClock.h"
#include "rendezvous/SessionResumeTokens.h"
#include "rendezvous/UnattendedPasswordStore.h"
#include "rendezvous/tests/HostFiles.h"
#include "security/Base64.h"

#include <gtest/gtest.h>
#include <regex>

namespace orvant {
namespace {

// Follows one token through repeated use, expiry and purging, and a second one through revocation.
TEST(SessionResumeTokens, ATokenIsValidForAnHourAsTypedAndUntilRevoked) {
    const auto clock = std::make_shared<runtime::testing::FakeClock>();
    SessionResumeTokens tokens(clock);
    const std::string token = tokens.create();
    EXPECT_TRUE(std::regex_match(token, std::regex("rt_[0-9A-F]{32}"))) << token;
    // Creating another token leaves the first valid, as the rows below show.
    EXPECT_NE(tokens.create(), token);

    std::string lower = token;
    // Skips the three characters of the "rt_" prefix, so only the case of the hex digits differs.
    std::transform(lower.begin() + 3, lower.end(), lower.begin() + 3,
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    struct Case {
        std::string text;
        bool accepted;
    };
    // The token stands twice on purpose: verifying does not use it up.
    const Case cases[] = {
        {token, true},
        {token, true},
        {" " + token + "\n", true},
        {lower, false},
        {token.substr(3), false},
        {token + "0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokens.verify(c.text), c.accepted) << c.text;
    }

    // The hour is exclusive: 3,599,999 ms is still valid and 3,600,000 ms is not.
    clock->advance(std::chrono::milliseconds(3'599'999));
    EXPECT_TRUE(tokens.verify(token));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(tokens.verify(token)) << "an hour after its creation";
    // A default WallTime is the clock's epoch, long before the expiry. A token that was still kept
    // would look unexpired again, so the refusal shows that the entry is gone.
    clock->setWallTime(runtime::Clock::WallTime());
    EXPECT_FALSE(tokens.verify(token)) << "purged, not merely expired";

    const std::string fresh = tokens.create();
    tokens.revokeAll();
    EXPECT_FALSE(tokens.verify(fresh));
}

TEST(UnattendedPasswordStore, TheStoredTextIsSaltAndDigestAndMatchesBlankTolerantly) {
    const std::string first = UnattendedPasswordStore::makeStoredText("Long Permanent Pass");
    const std::string second = UnattendedPasswordStore::makeStoredText("Long Permanent Pass");
    for (const std::string& text : {first, second}) {
        // 16 salt bytes take 24 Base64 characters and 32 digest bytes take 44; with the colon that
        // makes 69. Both checks are ASSERTs because the substr calls below rely on this layout.
        ASSERT_EQ(text.size(), 69u) << text;
        ASSERT_EQ(text[24], ':');
        EXPECT_EQ(base64::decodeStrict(text.substr(0, 24))->size(), 16u);
        EXPECT_EQ(base64::decodeStrict(text.substr(25))->size(), 32u);
        EXPECT_TRUE(UnattendedPasswordStore::matches(text, "Long Permanent Pass"));
        EXPECT_TRUE(UnattendedPasswordStore::matches(text, "\tLong Permanent Pass \n"));
        EXPECT_FALSE(UnattendedPasswordStore::matches(text, "Long Permanent Pas"));
    }
    EXPECT_NE(first, second) << "a new salt every time";

    // In turn: no colon, one colon too many, the digest without its final padding character, a
    // character outside Base64, and nothing at all. Each must be refused without throwing, since
    // the text comes from a file that may be damaged.
    for (const std::string& damaged : {first.substr(0, 24) + first.substr(25), first + ":",
                                       first.substr(0, 68), "*" + first.substr(1), std::string()}) {
        EXPECT_FALSE(UnattendedPasswordStore::matches(damaged, "Long Permanent Pass")) << damaged;
    }
}

TEST(UnattendedPasswordStore, TheFileIsOwnerOnlyAndLoadsTrimmed) {
    testing::TemporaryFolder folder;
    const UnattendedPasswordStore store(folder.path() / "Orvant" / "Unattended Access Hash.txt");
    EXPECT_EQ(store.load(), std::nullopt);
    // Removing a file that does not exist is not an error; an exception here would fail the test.
    store.remove();

    const std::string text = UnattendedPasswordStore::makeStoredText("secret");
    store.save(text);
    EXPECT_EQ(testing::permissionBits(store.file()), 0600u);
    // The "Orvant" folder did not exist before, so save() creates it and closes it to other users
    // as well.
    EXPECT_EQ(testing::permissionBits(store.file().parent_path()), 0700u);
    EXPECT_EQ(testing::fileText(store.file()), text);
    EXPECT_EQ(store.load(), text);

    testing::writeFile(store.file(), text + "\n");
    EXPECT_EQ(store.load(), text);
    // Loading does not check the format. That is left to matches(), while a file holding only
    // blanks counts as no password.
    testing::writeFile(store.file(), "no colon here");
    EXPECT_EQ(store.load(), "no colon here") << "loads, but matches no password";
    testing::writeFile(store.file(), " \n");
    EXPECT_EQ(store.load(), std::nullopt);

    store.remove();
    EXPECT_FALSE(std::filesystem::exists(store.file()));
}

TEST(LoginClock, RunsAheadByTheWholeSecondsAnOwnerOnlyFileHolds) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "offset";
    const auto base = std::make_shared<runtime::testing::FakeClock>();
    // Built once, before any file exists. The rows below still see their own offsets, so the
    // file's content is not fixed at construction.
    const std::shared_ptr<const runtime::Clock> clock = LoginClock::shiftedBy(file, base);
    struct Case {
        std::optional<std::string> text;
        std::optional<testing::UnreadablePlant> plant;
        int aheadSeconds;
    };
    // Only whole seconds in a plain file that others cannot open count; anything else means no
    // shift. The fourth row holds a valid 301 and is ignored purely because of its permissions.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0},
        {"301\n", std::nullopt, 301},
        {"42", std::nullopt, 42},
        {"301", testing::UnreadablePlant::openToOthers, 0},
        {"", testing::UnreadablePlant::folder, 0},
        {"soon", std::nullopt, 0},
        {"3.5", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // remove_all, because an earlier row may have left a folder at this path.
        std::filesystem::remove_all(file);
        if (c.plant) {
            testing::plantUnreadable(file, *c.plant, c.text.value_or(""));
        } else if (c.text) {
            testing::writeFile(file, *c.text);
        }
        const std::chrono::seconds ahead(c.aheadSeconds);
        EXPECT_EQ(clock->wallNow(), base->wallNow() + ahead) << c.text.value_or("(no file)");
        EXPECT_EQ(clock->now(), base->now()) << "monotonic time is never moved";
        // Moves the base on, so each row measures its offset from a different time.
        base->advance(std::chrono::milliseconds(1500));
    }
}

} // namespace
} // namespace orvant
