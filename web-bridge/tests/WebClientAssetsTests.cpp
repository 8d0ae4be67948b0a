/*
 * Checks how a requested name becomes a web client file and how the page is adapted to the request
 * before it is sent. Lookup goes from the name to a list of candidate paths, then to the first
 * usable disk file, and at last to the copy built in for the edition. The rewriter stamps
 * references, injects the configuration and fills in an address the viewer can reach. Disk cases
 * use a temporary folder and an environment override, so they do not depend on the machine's own
 * setup.
 */
#include "platform/system/testing/EnvironmentOverride.h"
#include "web-bridge/http/WebClientAssets.h"
#include "web-bridge/http/WebPageRewriter.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <fstream>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::TemporaryFolder;

// A missing asset becomes a visible marker, so it cannot be mistaken for an asset with no bytes.
std::string text(const std::optional<WebClientAssets::Asset>& asset) {
    return asset ? std::string(asset->bytes.begin(), asset->bytes.end()) : "(none)";
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before a test reads it.
    std::ofstream(path) << content;
}

// Builds the assets over the test's built-in files. The developer flag is passed as a function
// that returns a fixed answer; without an installed folder, lookup starts with the later places.
WebClientAssets assets(std::optional<std::filesystem::path> installed = {}, bool developer = false) {
    return WebClientAssets({std::move(installed), embedded::testWebClientFiles(), [developer] { return developer; }});
}

TEST(WebClientAssets, MapsOnlyTheClientsNamesToItsFiles) {
    struct Case {
        const char* requested;
        const char* canonical;
        const char* mime;
    };
    // Slashes around the name are dropped, old names lead to the current files, and an empty name
    // means the index page. favicon.ico is a known name without a file, hence its empty canonical
    // name.
    const Case cases[] = {
        {"index.html", "index.html", "text/html; charset=utf-8"},
        {"/connect.html/", "index.html", "text/html; charset=utf-8"},
        {"", "index.html", "text/html; charset=utf-8"},
        {"connect-client.css", "style.css", "text/css; charset=utf-8"},
        {"connect-client.js", "app.js", "application/javascript; charset=utf-8"},
        {"manifest.json", "manifest.json", "application/manifest+json; charset=utf-8"},
        {"favicon.png", "app-icon.png", "image/png"},
        {"favicon.ico", "", "image/x-icon"},
    };
    for (const Case& c : cases) {
        auto entry = WebClientAssets::entryFor(c.requested);
        ASSERT_TRUE(entry) << c.requested;
        EXPECT_EQ(entry->canonicalName, c.canonical);
        EXPECT_EQ(entry->mimeType, c.mime);
    }
    // Names must match exactly: case counts, and a path that merely begins with a known name is
    // not shortened to it.
    for (const char* outside : {"ws", "../etc/passwd", "app.js/../../x", "Index.html", "api/probe"})
        EXPECT_FALSE(WebClientAssets::entryFor(outside)) << outside;
}

TEST(WebClientAssets, SearchesTheInstalledFolderAndTheUsersFolderAlwaysAndTheWorkingFoldersOnlyForDevelopers) {
    EnvironmentOverride environment({{"PLATFORM_WEB_DIR", "/custom/web"}});
    // The installed folder is searched by canonical name, so connect.html becomes index.html
    // there. The user's folder keeps the requested name and adds a folder for the edition.
    EXPECT_EQ(assets("/usr/share/orvant/WebClient").candidatePaths("connect.html", LicensingEdition::ru),
              (std::vector<std::filesystem::path>{"/usr/share/orvant/WebClient/index.html",
                                                  "/custom/web/ru-site/connect.html"}));
    // Developer mode adds the working folders around the user's one: the apps folder comes before
    // it, the other three after it.
    EXPECT_EQ(assets("/opt/WebClient", true).candidatePaths("/app.js", LicensingEdition::global),
              (std::vector<std::filesystem::path>{"/opt/WebClient/app.js", "apps/web-client-global/app.js",
                                                  "/custom/web/global-site/app.js", "../Platform/Web/global-site/app.js",
                                                  "Web/global-site/app.js", "./app.js"}));
    // An empty variable counts as not set, so the list below has no entry for the user's folder.
    EnvironmentOverride unset({{"PLATFORM_WEB_DIR", ""}});
    EXPECT_EQ(assets(std::nullopt, true).candidatePaths("style.css", LicensingEdition::ru),
              (std::vector<std::filesystem::path>{"apps/web-client-ru/style.css", "../Platform/Web/ru-site/style.css",
                                                  "Web/ru-site/style.css", "./style.css"}));
    EXPECT_TRUE(assets().candidatePaths("favicon.ico", LicensingEdition::ru).empty());
}

TEST(WebClientAssets, DiskFilesComeFirstThenEachEditionsBuiltInCopy) {
    TemporaryFolder folder;
    writeFile(folder.path() / "ru-site" / "app.js", "disk script");
    writeFile(folder.path() / "ru-site" / "connect.html", "disk connect page");
    writeFile(folder.path() / "ru-site" / "manifest.json", ""); // empty: skipped
    EnvironmentOverride environment({{"PLATFORM_WEB_DIR", folder.path().c_str()}});
    const WebClientAssets client = assets();
    EXPECT_EQ(text(client.loadAsset("app.js", LicensingEdition::ru)), "disk script");
    // The folder has no global-site, so the global edition falls through to its built-in copy
    // while ru gets the disk file.
    EXPECT_EQ(text(client.loadAsset("app.js", LicensingEdition::global)), "console.log(\"global\");\n");
    // The disk file is found under its requested name only. Asking for index.html looks for a file
    // of that name, finds none in the folder and gets the built-in page.
    EXPECT_EQ(text(client.loadAsset("connect.html", LicensingEdition::ru)), "disk connect page");
    EXPECT_TRUE(text(client.loadAsset("index.html", LicensingEdition::ru)).ends_with("ru</body></html>\n"));
    EXPECT_TRUE(text(client.loadAsset("", LicensingEdition::global)).ends_with("global</body></html>\n"));
    // One style sheet for both editions; the ru manifest exists nowhere.
    EXPECT_EQ(text(client.loadAsset("style.css", LicensingEdition::global)), "body{}\n");
    EXPECT_FALSE(client.loadAsset("manifest.json", LicensingEdition::ru));
    EXPECT_FALSE(client.loadAsset("favicon.png", LicensingEdition::ru));

    // This asset exists but has no bytes, which differs from the missing ones above: the caller
    // gets a type and an empty body.
    auto icon = client.loadAsset("favicon.ico", LicensingEdition::ru);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->bytes.empty());
    EXPECT_EQ(icon->mimeType, "image/x-icon");

    // The installed folder comes before the user's.
    writeFile(folder.path() / "installed" / "app.js", "installed script");
    EXPECT_EQ(text(assets(folder.path() / "installed").loadAsset("app.js", LicensingEdition::ru)), "installed script");
}

// The first two addresses are a loopback and an empty one, so a rewriter that simply took the
// first entry would be caught. The first usable address is 192.168.1.20.
ServerProbeMetadata pageMetadata() {
    ServerProbeMetadata metadata = ServerProbeMetadata::defaultValue(49380);
    metadata.localIPs = {"127.0.0.1", "", "192.168.1.20", "10.0.0.5"};
    metadata.httpsPort = 49383;
    return metadata;
}

TEST(WebPageRewriter, StampsTheFirstReferencesAndInjectsTheConfiguration) {
    // Four references: a style sheet, a script with an empty version, a script whose version ends
    // at a single quote, and a link that comes too late to be stamped.
    const std::string page = R"(<head><link href="style.css?v=old"><script src="app.js?v="></script>)"
                             R"(<script src="app.js?v=old'"></script><a href="app.js?v=keep"></a></head>)";
    const std::string rewritten = WebPageRewriter::rewrite(page, "192.168.1.20:49383", pageMetadata(), 1767000000);
    EXPECT_NE(rewritten.find(R"(href="style.css?v=1767000000")"), std::string::npos);
    // The empty reference is no match; the next one takes the stamp, later ones stay.
    EXPECT_NE(rewritten.find(R"(src="app.js?v=")"), std::string::npos);
    EXPECT_NE(rewritten.find("app.js?v=1767000000'"), std::string::npos);
    EXPECT_NE(rewritten.find("app.js?v=keep"), std::string::npos);
    EXPECT_NE(rewritten.find("<script id=\"__server_meta__\">window.__SERVER_CONFIG__ = {"), std::string::npos);
    // The configuration script goes directly before the closing head tag.
    EXPECT_TRUE(rewritten.ends_with(";</script>\n</head>"));
}

TEST(WebPageRewriter, FillsAnAddressTheViewerCanReach) {
    const std::string page = R"(<input id="serverAddress"><a href="vnc://127.0.0.1:5900">vnc</a>)";
    struct Case {
        const char* host;
        std::optional<std::uint16_t> httpsPort;
        std::uint16_t httpPort;
        const char* address;
        const char* vnc;
    };
    // A host the viewer can use is kept as sent, with or without a port. A loopback, empty or
    // malformed host gives way to the first usable local address and the HTTPS port. If that port
    // is unknown, it is the HTTP port plus 3, so 49390 gives 49393. The vnc link takes the host
    // without its port, and an IPv6 address keeps its brackets.
    const Case cases[] = {
        {"192.168.1.20:8443", 49383, 49380, "192.168.1.20:8443", "192.168.1.20"},
        {"studio.lan", 49383, 49380, "studio.lan", "studio.lan"},
        {"localhost:49383", 49383, 49380, "192.168.1.20:49383", "192.168.1.20"},
        {"127.0.0.1:49383", std::nullopt, 49390, "192.168.1.20:49393", "192.168.1.20"},
        {"[::1]:49383", std::nullopt, 49380, "192.168.1.20:49383", "192.168.1.20"},
        {"[fe80::2]:49383", 49383, 49380, "[fe80::2]:49383", "[fe80::2]"},
        {"", 49383, 49380, "192.168.1.20:49383", "192.168.1.20"},
        {"\"><script>alert(1)</script>", 49383, 49380, "192.168.1.20:49383", "192.168.1.20"},
    };
    for (const Case& c : cases) {
        ServerProbeMetadata metadata = pageMetadata();
        metadata.httpsPort = c.httpsPort;
        metadata.httpPort = c.httpPort;
        const std::string rewritten = WebPageRewriter::rewrite(page, c.host, metadata, 1);
        // Comparing the whole page also proves that nothing else changed: it has no head for the
        // configuration and no versions to stamp.
        EXPECT_EQ(rewritten, std::string(R"(<input id="serverAddress" value=")") + c.address +
                                 R"("><a href="vnc://)" + c.vnc + R"(:5900">vnc</a>)")
            << c.host;
    }
}

TEST(WebPageRewriter, NothingFromTheRequestOrTheServerNameLeavesItsContext) {
    ServerProbeMetadata metadata = pageMetadata();
    // The last three bytes are U+2028, a line separator that older JavaScript engines treat as a
    // line end inside a string literal.
    metadata.serverName = "</script><script>alert(\"x\")</script>&\xE2\x80\xA8";
    const std::string rewritten =
        WebPageRewriter::rewrite("<head></head><input id=\"serverAddress\">", "a'b\"c<d", metadata, 1);
    EXPECT_EQ(rewritten.find("alert(\"x\")"), std::string::npos);
    EXPECT_EQ(rewritten.find("</script><script>"), std::string::npos);
    // The host contains quotes and a bracket, so it is not used for the address at all.
    EXPECT_EQ(rewritten.find("a'b"), std::string::npos);
    EXPECT_EQ(rewritten.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(rewritten.find(R"(\u003c\/script\u003e\u003cscript\u003ealert(\"x\")\u003c\/script\u003e\u0026\u2028)"),
              std::string::npos)
        << rewritten;
}

} // namespace
} // namespace orvant
