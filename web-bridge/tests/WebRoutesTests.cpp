#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/testing/FakeClock.h"
#include "web-bridge/http/HTTPAnswers.h"
#include "web-bridge/http/WebRoutes.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace orvant {
namespace {

using testing::TemporaryFolder;

// 1767225600 is 2026-01-01T00:00:00Z. The tests see it in two forms: as the timestamp of a log
// line and as the number after style.css?v=.
constexpr runtime::Clock::WallTime newYear2026{std::chrono::seconds(1767225600)};

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Splits off the path as a parser would: "/log?msg=a" gives "/log". Without a '?' find returns
// npos and substr keeps the whole target. Header names go in unchanged, so the tests write them in
// lower case.
HTTPRequest request(std::string method, std::string target, std::map<std::string, std::string, std::less<>> headers = {},
                    std::string body = {}) {
    HTTPRequest made;
    made.method = std::move(method);
    made.target = std::move(target);
    made.path = made.target.substr(0, made.target.find('?'));
    made.headers = std::move(headers);
    made.body.assign(body.begin(), body.end());
    return made;
}

// Completes inside the call with no result, so a scan neither opens a connection nor waits for a
// time-out.
struct NoProbes final : ProbeClient {
    void get(const std::string&, std::uint16_t, const std::string&, Completion completion) override {
        completion(std::nullopt);
    }
};

class WebRoutesTest : public ::testing::Test {
protected:
    WebRoutesTest()
        : assets_({std::nullopt, embedded::testWebClientFiles(), [] { return false; }}) {
        context.port = 49383;
        // The port given here, 49380, differs from context.port, 49383. The address is the one the
        // LAN route test expects for the host itself.
        context.metadataProvider = [] {
            ServerProbeMetadata metadata = ServerProbeMetadata::defaultValue(49380);
            metadata.serverUUID = "SELF";
            metadata.localIPs = {"192.168.1.20"};
            return metadata;
        };
        LANServerScanner::Settings scan;
        scan.prober = std::make_shared<NoProbes>();
        // With no subnet to sweep, the host itself is the one entry a scan can list.
        scan.subnets = std::vector<std::string>{};
        context.scanner = LANServerScanner::create(scan);
        context.clientLog = std::make_shared<ClientDebugLog>(folder.path() / "state" / "client_debug.txt");
        context.assets = &assets_;
        context.edition = [] { return LicensingEdition::ru; };
        context.clock = std::make_shared<runtime::testing::FakeClock>(newYear2026);
    }

    // Takes a snapshot of the context for this call and blocks until the coroutine has finished.
    // The scanner, log, clock and assets are held by pointer, so the snapshot shares them with the
    // fixture, and what one request writes to the log is there for the next. ownAddress is what a
    // redirect falls back on when the Host header can't be used.
    RouteOutcome respond(HTTPRequest made, std::optional<std::string> ownAddress = "10.1.2.3") {
        auto shared = std::make_shared<const WebRouteContext>(context);
        std::function<asio::awaitable<RouteOutcome>(std::stop_token)> call =
            [made = std::move(made), shared, ownAddress](std::stop_token) {
                return WebRoutes::respond(made, shared, ownAddress);
            };
        return runtime::runBlocking<RouteOutcome>(std::move(call));
    }

    std::string answer(HTTPRequest made) { return text(respond(std::move(made)).answer); }

    // Gives an empty string when the file doesn't exist yet, so "nothing written" needs no case of
    // its own.
    std::string logFile() {
        std::ifstream in(context.clientLog->file());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Declaration order matters: members are destroyed in reverse, so the context, with its plain
    // pointer to assets_ and its log inside the folder, goes before both.
    TemporaryFolder folder;
    WebClientAssets assets_;
    WebRouteContext context;
};

TEST_F(WebRoutesTest, FixedAnswersAreByteExact) {
    struct Case {
        Bytes answer;
        // The full size pins down the part that start leaves out. For the 404, start is the whole
        // answer: 24 + 19 + 19 + 2 = 64 bytes, counting each line end as two.
        std::size_t length;
        const char* start;
    };
    const Case cases[] = {
        {HTTPAnswers::notFound(), 64, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {HTTPAnswers::logAccepted(), 117, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"},
        {HTTPAnswers::readOnlyPreflight(), 236, "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
                                                "Access-Control-Allow-Methods: GET, OPTIONS, HEAD\r\n"},
        {HTTPAnswers::restartPreflight(), 231, "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\n"
                                               "Access-Control-Allow-Methods: POST, OPTIONS\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer.size(), c.length) << text(c.answer);
        EXPECT_TRUE(text(c.answer).starts_with(c.start)) << text(c.answer);
        EXPECT_TRUE(text(c.answer).find("Connection: close\r\n") != std::string::npos);
    }
}

TEST_F(WebRoutesTest, ThePlainListenerRedirectsToTheHostItWasReachedBy) {
    // Setting this port turns the routes into a pure redirect: even the POST below gets one, with
    // path and query kept.
    context.redirectToHTTPSPort = 49393;
    struct Case {
        std::optional<std::string> host;
        const char* location;
    };
    // The port the client used is replaced by 49393, and an IPv6 host keeps its brackets. A Host
    // with a quote or line break must not reach the Location header, where the break would start a
    // header of its own, so it falls back to ownAddress, as an empty or absent Host does.
    const Case cases[] = {
        {"192.168.1.20:49390", "https://192.168.1.20:49393/client/?id=1"},
        {"[fe80::1]:49390", "https://[fe80::1]:49393/client/?id=1"},
        {"[::1]", "https://[::1]:49393/client/?id=1"},
        {"evil\"\r\nSet-Cookie: x", "https://10.1.2.3:49393/client/?id=1"},
        {"", "https://10.1.2.3:49393/client/?id=1"},
        {std::nullopt, "https://10.1.2.3:49393/client/?id=1"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string, std::less<>> headers;
        // Keeps a header that is present but empty apart from no header at all.
        if (c.host)
            headers["host"] = *c.host;
        EXPECT_EQ(answer(request("POST", "/client/?id=1", headers)), text(HTTPAnswers::redirect(c.location)))
            << c.host.value_or("(none)");
    }
    // Without an address of our own, the last resort.
    EXPECT_EQ(text(respond(request("GET", "/"), std::nullopt).answer), text(HTTPAnswers::redirect("https://localhost:49393/")));
}

TEST_F(WebRoutesTest, TheFirstMatchingRouteAnswers) {
    // The provider builds its metadata afresh on every call, so the expected JSON matches the
    // route's only because it returns the same values each time.
    const std::string probe = context.metadataProvider().encodeJSON();
    const std::string page = text(assets_.loadAsset("index.html", LicensingEdition::ru)->bytes);
    const std::string script = text(assets_.loadAsset("app.js", LicensingEdition::ru)->bytes);
    struct Case {
        const char* method;
        const char* target;
        std::map<std::string, std::string, std::less<>> headers;
        std::string expected;
    };
    // An upgrade without sec-websocket-key can't be answered with a handshake, so it ends as a
    // 404.
    const std::map<std::string, std::string, std::less<>> upgradeOnly{{"upgrade", "websocket"}};
    // The last flag of discovery and file is true for GET and false for HEAD. Several paths share
    // a route, and for files a leading /client/ or a trailing slash makes no difference. The log
    // route accepts even DELETE, while the others turn an unexpected method into a 404. The page
    // is compared here by HEAD because GET rewrites it.
    const Case cases[] = {
        {"POST", "/api/probe", {}, text(HTTPAnswers::notFound())},
        {"GET", "/api/probe", {}, text(HTTPAnswers::discovery(probe, true))},
        {"HEAD", "/probe", {}, text(HTTPAnswers::discovery(probe, false))},
        {"OPTIONS", "/api/discover", {}, text(HTTPAnswers::readOnlyPreflight())},
        {"OPTIONS", "/api/peers", {}, text(HTTPAnswers::readOnlyPreflight())},
        {"PUT", "/api/peers", {}, text(HTTPAnswers::notFound())},
        {"OPTIONS", "/api/authRestart", {}, text(HTTPAnswers::restartPreflight())},
        {"GET", "/api/auth-restart", {}, text(HTTPAnswers::notFound())},
        {"GET", "/ws", upgradeOnly, text(HTTPAnswers::notFound())},
        {"DELETE", "/log", {}, text(HTTPAnswers::logAccepted())},
        {"GET", "/nothing.txt", {}, text(HTTPAnswers::notFound())},
        {"GET", "/favicon.ico", {}, text(HTTPAnswers::file("image/x-icon", {}, true))},
        {"HEAD", "/", {}, text(HTTPAnswers::file("text/html; charset=utf-8", asBytes(page), false))},
        {"GET", "/client/app.js", {}, text(HTTPAnswers::file("application/javascript; charset=utf-8", asBytes(script), true))},
        {"GET", "/app.js/", {}, text(HTTPAnswers::file("application/javascript; charset=utf-8", asBytes(script), true))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(request(c.method, c.target, c.headers)), c.expected) << c.method << " " << c.target;

    // The upgrade is taken on any path, the header value matches without regard to case, and the
    // key loses its surrounding spaces. Bytes that came along with the request are handed on as
    // the first frames instead of being dropped.
    RouteOutcome upgrade = respond(request("GET", "/anything", {{"upgrade", "WebSocket"}, {"sec-websocket-key", " k== "}}, "frames"));
    EXPECT_EQ(upgrade.upgradeKey, "k==");
    EXPECT_EQ(text(upgrade.frames), "frames");

    // GET of the page is rewritten, the same path under /client/ too.
    const std::string rewritten = answer(request("GET", "/client/", {{"host", "192.168.1.20:49383"}}));
    EXPECT_NE(rewritten.find("window.__SERVER_CONFIG__"), std::string::npos);
    // The version is the fake clock's time in seconds. As that clock stands still here, the two
    // pages compared below can be equal to the byte.
    EXPECT_NE(rewritten.find("style.css?v=1767225600"), std::string::npos);
    EXPECT_EQ(rewritten, answer(request("GET", "/", {{"host", "192.168.1.20:49383"}})));
}

TEST_F(WebRoutesTest, TheLanRouteAnswersWithTheScanAndTheHostItselfFirst) {
    const std::string answered = answer(request("GET", "/api/lan-servers"));
    // The 4 skips the blank line "\r\n\r\n" that ends the head, leaving the JSON list.
    auto body = DiscoveredLanPeer::decodeList(answered.substr(answered.find("\r\n\r\n") + 4));
    ASSERT_TRUE(body);
    ASSERT_EQ(body->size(), 1u);
    EXPECT_TRUE(body->front().isSelf);
    EXPECT_EQ(body->front().ip, "192.168.1.20");

    // Without a metadata provider the scan has no host of its own to list.
    context.metadataProvider = nullptr;
    LANServerScanner::Settings scan;
    scan.prober = std::make_shared<NoProbes>();
    scan.subnets = std::vector<std::string>{};
    // A new scanner, so that nothing the first may have kept from the earlier request can show up
    // in this answer.
    context.scanner = LANServerScanner::create(scan);
    const std::string withoutMetadata = answer(request("GET", "/api/peers"));
    EXPECT_TRUE(withoutMetadata.ends_with("\r\n\r\n[]")) << withoutMetadata;
}

TEST_F(WebRoutesTest, RestartIsRefusedWithoutCredentialsThatPassTheLoginCheck) {
    struct Call {
        std::optional<std::string> username;
        std::string password;
        bool reopenWindows;
    };
    // Both lists are filled by callbacks that hold references to them, so they show how far each
    // request got: to the login check, or on to the restart itself.
    std::vector<Call> calls;
    std::vector<std::string> checked;
    context.loginCheck = [&checked](const std::string& credential) {
        checked.push_back(credential);
        return credential == "rt_good" ? WebLoginResult{true, std::nullopt}
                                       : WebLoginResult{false, "Access is locked for 30 s"};
    };
    context.performAuthRestart = [&calls](std::optional<std::string> username, const std::string& password,
                                          bool reopenWindows) {
        calls.push_back({username, password, reopenWindows});
        // A restart that throws must come back as a 400 carrying the exception's text, which the
        // last request checks.
        if (password == "wrong")
            throw std::runtime_error("Неверный пароль");
        return std::string("Перезагрузка ПК успешно запущена");
    };
    auto restart = [this](const std::string& body) { return answer(request("POST", "/api/auth-restart", {}, body)); };
    struct Case {
        std::string body;
        bool success;
        std::string message;
    };
    // The cases follow the order of the checks: the body must be a JSON object, then credential
    // must be a non-empty string, then the login check must accept it. In the last case the
    // check's own message is passed on. A password alone is not enough.
    const Case refused[] = {
        {"", false, "Invalid JSON body"},
        {"[1]", false, "Invalid JSON body"},
        {R"({"password":"admin"})", false, "Authentication required"},
        {R"({"credential":"","password":"admin"})", false, "Authentication required"},
        {R"({"credential":7,"password":"admin"})", false, "Authentication required"},
        {R"({"credential":"bad","password":"admin"})", false, "Access is locked for 30 s"},
    };
    for (const Case& c : refused) {
        const std::string answered = restart(c.body);
        EXPECT_TRUE(answered.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.body;
        // Comparing parsed objects ignores key order but still fails on an extra field.
        EXPECT_EQ(nlohmann::json::parse(answered.substr(answered.find("\r\n\r\n") + 4)),
                  (nlohmann::json{{"success", false}, {"message", c.message}}))
            << c.body;
    }
    EXPECT_TRUE(calls.empty());
    // Only "bad" got as far as the login check; missing, empty and non-string credentials were
    // refused before it.
    EXPECT_EQ(checked, std::vector<std::string>{"bad"});

    // A username of nothing but white space counts as none, and a missing reopenWindows means
    // true. The recorded calls below show both.
    const std::string done = restart(R"({"credential":"rt_good","username":"  \n","password":"admin"})");
    EXPECT_TRUE(done.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(done.find(R"("success":true)"), std::string::npos);
    const std::string failed =
        restart(R"({"credential":"rt_good","username":" ann ","password":"wrong","reopenWindows":false})");
    EXPECT_TRUE(failed.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_NE(failed.find("\"message\":\"Неверный пароль\""), std::string::npos) << failed;
    // Stops the test here if a call is missing, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].username, std::nullopt);
    EXPECT_EQ(calls[0].password, "admin");
    EXPECT_TRUE(calls[0].reopenWindows);
    EXPECT_EQ(calls[1].username, "ann");
    EXPECT_FALSE(calls[1].reopenWindows);
}

TEST_F(WebRoutesTest, ClientLogLinesStayOneLineEachInAnOwnerOnlyFile) {
    struct Case {
        std::string target;
        std::string body;
        std::string line; // empty: nothing written
    };
    // Line breaks are written as visible escapes, so one request can't forge a second entry. Of
    // repeated msg values the last counts, '+' stays a plus, a broken escape is kept as it is, and
    // a value ends at a further '='. The body is used when the query has no msg; one that isn't
    // UTF-8 writes nothing.
    const Case cases[] = {
        {"/log?msg=a%0D%0AFAKE%20line&other=1", "", "a\\r\\nFAKE line"},
        {"/debug?x=1&msg=first&msg=last+plus", "", "last+plus"},
        {"/log?msg=%zz", "", "%zz"},
        {"/log?msg=a=b", "", "a"},
        {"/log", "from the body\n", "from the body\\n"},
        {"/log?msg=query", "body", "query"},
        {"/log", "", ""},
        {"/log", "\xff\xfe", ""},
        // Cut at the start of a character, whatever the body's size.
        {"/log", "a" + std::string(2000, 'x') + "\xc3\xa9", "a" + std::string(1023, 'x') + "... (2003 bytes)"},
        {"/log", "a" + std::string(1022, 'x') + "\xc3\xa9" + std::string(100, 'y'), "a" + std::string(1022, 'x') + "... (1125 bytes)"},
    };
    // Grows with the cases and is compared with the whole file after each request, so a case
    // without a line proves that nothing was added. The answer is the same either way.
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(answer(request("POST", c.target, {}, c.body)), text(HTTPAnswers::logAccepted())) << c.target;
        if (!c.line.empty())
            expected += "[2026-01-01T00:00:00Z] " + c.line + "\n";
        EXPECT_EQ(logFile(), expected) << c.target;
    }
    struct stat file {};
    ASSERT_EQ(::stat(context.clientLog->file().c_str(), &file), 0);
    // The mask drops the file type bits. The log has to create both the file and its "state"
    // folder, since the fixture only names them.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folderStatus {};
    ASSERT_EQ(::stat(context.clientLog->file().parent_path().c_str(), &folderStatus), 0);
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
}

} // namespace
} // namespace orvant
