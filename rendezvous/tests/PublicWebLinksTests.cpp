/*
 * Checks the text of the web links built for a device ID: plain connect links, short links and
 * links carrying a one-time grant. Expected values are put together from the edition's own site
 * address, so the tests hold whatever that address is. Grant links are also handed back to the
 * SessionGrantManager that issued them, to see that they are accepted exactly once. Links made
 * from a password are searched to make sure it does not appear in them.
 */
#include "platform/runtime/testing/FakeClock.h"
#include "rendezvous/PublicWebLinks.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

class PublicWebLinksTest : public ::testing::Test {
protected:
    // Must stay above site_, whose initialiser reads it; members are initialised in the order of
    // their declaration.
    AppEditionConfig edition_ = AppEditionConfig::global();
    std::string site_ = edition_.siteURL().string();
    // The fake clock is never advanced, so no grant can expire during a test.
    SessionGrantManager grants_{std::nullopt, std::make_shared<runtime::testing::FakeClock>()};
    DeviceID id_{294414422};
};

TEST_F(PublicWebLinksTest, PlainIDAndShortForms) {
    // The expected texts append paths directly to site_, so the trailing slash is a precondition
    // for everything below.
    ASSERT_TRUE(site_.starts_with("https://") && site_.ends_with("/")) << site_;
    using namespace PublicWebLinks;
    EXPECT_EQ(webConnectURL(edition_, id_, std::nullopt, false, grants_).string(),
              site_ + "connect.html?id=294414422");
    // Spaces from the displayed form of an ID are dropped in the query, while the short form puts
    // dashes between groups of three, whether or not the input had spaces.
    EXPECT_EQ(webConnectURL(edition_, "294 414 422").string(), site_ + "connect.html?id=294414422");
    EXPECT_EQ(webIDConnectURL(edition_, id_).string(), site_ + "c/294414422");
    EXPECT_EQ(webShortConnectURL(edition_, "294 414 422").string(), site_ + "c/294-414-422");
    EXPECT_EQ(webShortConnectURL(edition_, "294414422").string(), site_ + "c/294-414-422");
    EXPECT_EQ(webConnectURL(edition_, DeviceID(100000005), std::nullopt, false, grants_).string(),
              site_ + "connect.html?id=100000005");
    // A text that makes no URL gives the bare page; one that makes no path is escaped.
    EXPECT_EQ(webConnectURL(edition_, "ид").string(), site_ + "connect.html");
    // The three characters appear as both the first and the last group with an empty one between
    // them, hence the double dash. The slash becomes %2F so that it cannot split the path.
    EXPECT_EQ(webShortConnectURL(edition_, "1/2").string(), site_ + "c/1%2F2--1%2F2");
}

TEST_F(PublicWebLinksTest, OnlyOneClickWithAPasswordMakesAGrantLinkAndNoLinkCarriesThePassword) {
    using namespace PublicWebLinks;
    struct Case {
        std::optional<std::string_view> password;
        bool oneClick;
        bool grant;
    };
    // An empty password counts as none, and a password without one-click gives an ordinary link,
    // so only the last row issues a grant.
    const Case cases[] = {
        {std::nullopt, true, false},
        {"", true, false},
        {"k7m2pq", false, false},
        {"k7m2pq", true, true},
    };
    for (const Case& c : cases) {
        const std::string link = webConnectURL(edition_, id_, c.password, c.oneClick, grants_).string();
        EXPECT_EQ(link.starts_with(site_ + "c/grant_"), c.grant) << link;
        EXPECT_EQ(link.find("k7m2pq"), std::string::npos) << link;
    }
}

TEST_F(PublicWebLinksTest, EachGrantLinkIsNewAndAcceptedOnce) {
    // The ID is given once with spaces and once plain; both grants are later verified against the
    // plain form, so the spacing must not matter.
    const std::string first =
        PublicWebLinks::webGrantConnectURL(edition_, "294 414 422", 900, grants_).string();
    const std::string second =
        PublicWebLinks::webGrantConnectURL(edition_, id_.plainString(), 900, grants_).string();
    const std::string encrypted =
        PublicWebLinks::webEncryptedConnectURL(edition_, "294 414 422", "k7m2pq", grants_).string();
    EXPECT_NE(first, second);
    EXPECT_EQ(encrypted.find("k7m2pq"), std::string::npos) << encrypted;
    for (const std::string& link : {first, second, encrypted}) {
        // Everything after "c/" is the token, including its "grant_" prefix.
        const std::string token = link.substr((site_ + "c/").size());
        // The order matters: the first verification uses the grant up, and the second must say
        // alreadyUsed and not merely invalid.
        EXPECT_TRUE(grants_.verifyGrant(token, "294414422").isValid()) << link;
        EXPECT_EQ(grants_.verifyGrant(token, "294414422"), GrantVerificationResult::alreadyUsed());
    }
}

} // namespace
} // namespace orvant
