/*
 * Checks how URL splits text into its parts and which text its constructor refuses with
 * EditionConfigError.
 */
#include "edition/EditionConfigError.h"
#include "edition/URL.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

TEST(URLTest, SplitsHierarchicalAndOpaqueForms) {
    struct Case {
        const char* text;
        const char* scheme;
        bool hasAuthority;
        const char* host;
        std::optional<std::uint16_t> port;
        const char* path;
        const char* authority;
    };
    // The scheme is lowered ("WSS" gives "wss") while string() keeps the text as given. IPv6 hosts
    // keep their brackets, a missing path stays empty rather than becoming "/", and a mailto
    // address is a path without authority.
    const Case cases[] = {
        {"https://ru.orvant.example/", "https", true, "ru.orvant.example", std::nullopt, "/",
         "ru.orvant.example"},
        {"WSS://127.0.0.1:9443/ws", "wss", true, "127.0.0.1", 9443, "/ws", "127.0.0.1:9443"},
        {"wss://[::1]:8443/ws", "wss", true, "[::1]", 8443, "/ws", "[::1]:8443"},
        {"https://h.example", "https", true, "h.example", std::nullopt, "", "h.example"},
        {"mailto:support@h.example", "mailto", false, "", std::nullopt, "support@h.example", ""},
    };
    for (const Case& c : cases) {
        const URL url(c.text);
        EXPECT_EQ(url.string(), c.text);
        EXPECT_EQ(url.scheme(), c.scheme) << c.text;
        EXPECT_EQ(url.hasAuthority(), c.hasAuthority) << c.text;
        EXPECT_EQ(url.host(), c.host) << c.text;
        EXPECT_EQ(url.port(), c.port) << c.text;
        EXPECT_EQ(url.path(), c.path) << c.text;
        EXPECT_EQ(url.authority(), c.authority) << c.text;
    }

    const URL withQuery("https://h.example/c?id=1#key");
    EXPECT_EQ(withQuery.path(), "/c");
    EXPECT_EQ(withQuery.query(), "id=1");
    EXPECT_EQ(withQuery.fragment(), "key");
}

TEST(URLTest, RejectsTextThatIsNoAbsoluteURL) {
    // Ports must lie in 1 to 65535, so 0 and 65536 fail on either side. User info, spaces, control
    // characters, non-ASCII bytes and brackets without an IPv6 address are refused too.
    for (const char* text : {"", "h.example/ws", "1https://h.example/", "https:", "https://", "https:///ws",
                             "https://h.example:0/", "https://h.example:65536/", "https://h.example:8x/",
                             "https://user@h.example/", "https://h .example/", "https://h.example/\xD0\xB0",
                             "https://h.example/\n", "https://[zz]/", "https://h!.example/"}) {
        try {
            URL url(text);
            // Reached only if the constructor didn't throw. The failure is non-fatal, so the
            // remaining texts are still tried.
            ADD_FAILURE() << "accepted " << text;
        } catch (const EditionConfigError& error) {
            EXPECT_EQ(error.errorCase(), EditionConfigError::Case::invalidURL) << text;
        }
    }
}

} // namespace
} // namespace orvant
