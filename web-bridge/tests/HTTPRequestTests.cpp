/*
 * Checks the parsing that stands between raw bytes and routing, without opening a socket. The head
 * reader collects chunks up to the blank line, the request parser splits that head into method,
 * target and headers, and the host parser takes one header value apart. The limits tests cover
 * which bounds the server accepts and which payload size applies before and after login. The last
 * test covers the escaping of text placed into a page or a script.
 */
#include "web-bridge/http/HTTPHeadReader.h"
#include "web-bridge/http/HTTPRequest.h"
#include "web-bridge/http/HostHeader.h"
#include "web-bridge/http/WebServerLimits.h"
#include "web-bridge/http/WebTextEscaping.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

std::optional<HTTPRequest> parse(const std::string& head) {
    return HTTPRequest::parse(asBytes(head));
}

// The method is upper-cased and a third piece after the version is ignored. The path ends at the
// first question mark while the target keeps both. Header names are trimmed and lower-cased,
// values keep their case, a line without a colon is skipped and a repeated name replaces the
// earlier value, which leaves two headers.
TEST(HTTPRequest, ParsesTheRequestLineAndHeadersAsSent) {
    std::optional<HTTPRequest> request = parse("get /a/b?x=1?y=2 HTTP/1.1 extra\r\n"
                                               "Host: Example.LAN:49383\r\n"
                                               " X-Case \t:\t Keeps Case \r\n"
                                               "no colon here\r\n"
                                               "x-case: replaced");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "/a/b?x=1?y=2");
    EXPECT_EQ(request->path, "/a/b");
    EXPECT_EQ(*request->header("host"), "Example.LAN:49383");
    EXPECT_EQ(*request->header("x-case"), "replaced");
    EXPECT_EQ(request->headers.size(), 2u);

    // Two blanks: the second piece is empty, and with it the target and the path.
    std::optional<HTTPRequest> empty = parse("GET  /x HTTP/1.1");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->target, "");
    EXPECT_EQ(empty->path, "");
}

TEST(HTTPRequest, RefusesHeadsThatCannotBeRoutedSafely) {
    // In order: one piece, nothing, invalid UTF-8 (0xC3 needs a continuation byte and 0x28 is
    // none), a bare CR, a bare LF and DEL.
    for (const char* head : {"GET", "", "GET /\xC3\x28 HTTP/1.1", "GET /a\rb HTTP/1.1", "GET /a\nb HTTP/1.1",
                             "GET /a\x7F HTTP/1.1"})
        EXPECT_FALSE(parse(head)) << head;
}

TEST(HTTPHeadReader, FindsTheEndOfTheHeadAcrossChunksAndKeepsWhatFollows) {
    HTTPHeadReader reader(WebServerLimits().maximumHeadBytes());
    // The cuts fall inside both the first line ending and the closing blank line, so the reader
    // has to match the terminator across calls.
    for (const char* chunk : {"GET / HTTP/1.1\r", "\nHost: x\r\n\r", "\nframe"}) {
        HTTPHeadReader::Progress progress = reader.append(asBytes(chunk));
        EXPECT_EQ(progress, std::string(chunk) == "\nframe" ? HTTPHeadReader::Progress::complete
                                                            : HTTPHeadReader::Progress::needMore);
    }
    EXPECT_EQ(std::string(reader.head().begin(), reader.head().end()), "GET / HTTP/1.1\r\nHost: x");
    EXPECT_EQ(reader.takeRemaining(), Bytes({'f', 'r', 'a', 'm', 'e'}));

    // A head of exactly the limit may still be waiting for its end; the next byte makes it too
    // large.
    HTTPHeadReader atLimit(WebServerLimits().maximumHeadBytes());
    EXPECT_EQ(atLimit.append(Bytes(WebServerLimits().maximumHeadBytes(), 'a')), HTTPHeadReader::Progress::needMore);
    EXPECT_EQ(atLimit.append(asBytes("a")), HTTPHeadReader::Progress::tooLarge);
}

// A bound of zero would turn its guard off or close every connection; a login cap above the logged-in one
// would let a stranger send more than a session may.
TEST(WebServerLimits, RefusesBoundsThatDisableTheirGuard) {
    using std::chrono::milliseconds;
    using Bounds = WebServerLimits::Bounds;
    const Bounds refused[] = {
        {.requestDeadline = milliseconds(0)},
        {.answerLinger = milliseconds(-1)},
        {.writeStallTimeout = milliseconds(0)},
        {.maximumConnections = 0},
        {.maximumConnectionsPerAddress = 0},
        {.maximumHeadBytes = 0},
        {.maximumPayloadBytes = 0},
        {.preLoginPayloadBytes = 0},
        {.maximumPayloadBytes = 1000, .preLoginPayloadBytes = 1001},
        {.incomingBacklogMessages = 0},
        {.closeBacklogBytes = 0},
    };
    for (const Bounds& bounds : refused)
        EXPECT_THROW(WebServerLimits{bounds}, std::invalid_argument);
    // Equal caps are the boundary that is still accepted; 1001 against 1000 is refused above.
    const WebServerLimits tight({.maximumConnections = 1, .maximumPayloadBytes = 1000, .preLoginPayloadBytes = 1000});
    EXPECT_EQ(tight.payloadBytesFor(false), 1000u);
    // 0x2000000 is 32 MiB for a logged-in session, against 64 KiB before login.
    EXPECT_EQ(WebServerLimits().payloadBytesFor(true), 0x2000000u);
    EXPECT_EQ(WebServerLimits().payloadBytesFor(false), 64u * 1024);
}

TEST(HostHeader, AcceptsOnlyHostAndPortForms) {
    struct Case {
        const char* value;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
        bool loopback;
    };
    const Case cases[] = {
        {"192.168.1.20:49383", "192.168.1.20", 49383, false},
        {"studio.lan", "studio.lan", std::nullopt, false},
        {"[::1]:49383", "[::1]", 49383, true},
        {"[fe80::1]", "[fe80::1]", std::nullopt, false},
        {"127.0.0.5:1", "127.0.0.5", 1, true},
        {"LocalHost:80", "LocalHost", 80, true},
        {"app.localhost", "app.localhost", std::nullopt, true},
        {"", std::nullopt, std::nullopt, false},
        {"a\"onmouseover=x", std::nullopt, std::nullopt, false},
        {"<script>", std::nullopt, std::nullopt, false},
        {"host:99999", std::nullopt, std::nullopt, false},
        {"host:", std::nullopt, std::nullopt, false},
        {"host:8x", std::nullopt, std::nullopt, false},
        {"[::1", std::nullopt, std::nullopt, false},
        {"[not-v6]:80", std::nullopt, std::nullopt, false},
        {"[::1]x", std::nullopt, std::nullopt, false},
        {"a b", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::optional<HostHeader> parsed = HostHeader::parse(c.value);
        // A mismatch ends the test here, since the checks below read both optionals.
        ASSERT_EQ(parsed.has_value(), c.host.has_value()) << c.value;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->host(), *c.host) << c.value;
        EXPECT_EQ(parsed->port(), c.port) << c.value;
        EXPECT_EQ(parsed->isLoopback(), c.loopback) << c.value;
        EXPECT_EQ(parsed->text(), c.value) << c.value;
    }
}

TEST(WebTextEscaping, KeepsOutsideTextInItsPageOrScript) {
    EXPECT_EQ(WebTextEscaping::htmlAttribute(R"(a"b'c<d>e&f)"), "a&quot;b&#39;c&lt;d&gt;e&amp;f");
    EXPECT_EQ(WebTextEscaping::jsonForScript("{\"n\":\"</script>&\xE2\x80\xA8\xE2\x80\xA9\"}"),
              "{\"n\":\"\\u003c/script\\u003e\\u0026\\u2028\\u2029\"}");
}

} // namespace
} // namespace orvant
