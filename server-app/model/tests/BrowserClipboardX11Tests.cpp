#include "protocol/JSONText.h"
#include "security/Ed25519Key.h"
#include "server-app/model/QtMainQueue.h"
#include "server-app/model/QtPasteboard.h"
#include "server-app/model/SecretClipboard.h"
#include "server-app/model/tests/QtX11TestSupport.h"
#include "web-bridge/OrvantWebServer.h"
#include "web-bridge/sessions/WebSessionCoordinator.h"
#include "web-bridge/testing/TLSBrowser.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::TLSBrowser;
using testing::MultiTargetOwner;
using testing::XclipOwner;
using testing::readWithXclip;
using testing::serveUntil;

constexpr const char* password = "open sesame";

// The application's clipboard, counting how often the sessions looked at its change count: once they
// have looked after a change, their poll has seen it. Qt's clipboard is only for the GUI thread.
class WatchedPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++changeCountReads;
        return clipboard.changeCount();
    }
    std::optional<std::string> plainText() override { return clipboard.plainText(); }
    std::optional<Bytes> png() override { return clipboard.png(); }
    std::optional<Bytes> tiff() override { return clipboard.tiff(); }
    bool isConcealed() override { return clipboard.isConcealed(); }
    std::int64_t write(const PasteboardItem& item) override { return clipboard.write(item); }
    std::optional<Bytes> pngRepresentation(ByteView image) override { return clipboard.pngRepresentation(image); }
    std::optional<Bytes> tiffRepresentation(ByteView image) override { return clipboard.tiffRepresentation(image); }

    QtPasteboard clipboard;
    std::atomic<int> changeCountReads{0};
};

// Runs `work` (a browser's blocking steps) on a thread of its own while the GUI thread serves the main
// queue and the clipboard; `work` bounds its own waits.
template <class Result> Result servedWhile(std::function<Result()> work) {
    std::future<Result> result = std::async(std::launch::async, std::move(work));
    serveUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               std::chrono::minutes(5));
    return result.get();
}

// The host's browser sessions as the application runs them (the process's environment, the physical
// display of the test Xvfb), with the Qt application's clipboard and the main queue on its loop.
class BrowserClipboardOnX11 : public testing::WebServerTest {
protected:
    void SetUp() override {
        WebSessionEnvironment environment = WebSessionEnvironment::system(pasteboard);
        environment.diagnosticsFolder = folder.path();
        environment.pastedImagesFolder = folder.path() / "paste";
        OrvantWebServer::Configuration facade{.verifier = PasswordVerifier::create(password, 1000)};
        facade.identity = testing::webTestIdentity();
        facade.httpsPort = 0;
        facade.port = 0;
        facade.allowPhysicalFallback = true;
        facade.makeCoordinator = WebSessionCoordinator::factory(std::move(environment));
        facade.listenerDefaults = configuration();
        server = OrvantWebServer::create(std::move(facade));
        WebSessionProviders providers = server->providers();
        providers.hostIdentityKeyProvider = [this] { return std::optional<Bytes>(hostPublicKey()); };
        providers.hostIdentitySigner = [this](ByteView payload) {
            const auto signature = hostKey.sign(payload);
            return Bytes(signature->begin(), signature->end());
        };
        server->setProviders(std::move(providers));
        server->start();
    }

    void TearDown() override {
        browser.reset();
        // Stopping waits for work that may be on the main queue.
        servedWhile<bool>([this] {
            server->stopSync();
            return true;
        });
        pasteboard->write(PasteboardItem{});
    }

    Bytes hostPublicKey() const {
        const auto key = hostKey.publicKey();
        return Bytes(key.begin(), key.end());
    }

    // A browser logged in with encryption and admitted to the capture, or none.
    std::unique_ptr<TLSBrowser> admittedBrowser() {
        return servedWhile<std::unique_ptr<TLSBrowser>>([this]() -> std::unique_ptr<TLSBrowser> {
            auto joined = std::make_unique<TLSBrowser>(server->httpsServer()->port());
            if (!joined->logIn(password, hostPublicKey()))
                return nullptr;
            joined->send(R"({"type":"capabilities","width":640,"height":480})");
            if (!joined->waitFor("sessionReady", std::chrono::seconds(60)))
                return nullptr;
            return joined;
        });
    }

    // Reads until a "clipboardData" with `text` ("" for one without text) comes, after sending `request`
    // when there is one; every one on the way is kept in `heard`.
    bool hears(const std::string& text, const std::string& request = {}) {
        return servedWhile<bool>([this, text, request] {
            if (!request.empty())
                browser->send(request);
            while (std::optional<nlohmann::json> data = browser->waitFor("clipboardData")) {
                heard.push_back(data->value("text", ""));
                unsealed += data->value("sealed", false) ? 0 : 1;
                if (heard.back() == text)
                    return true;
            }
            return false;
        });
    }

    bool wasHeard(const std::string& text) const { return std::find(heard.begin(), heard.end(), text) != heard.end(); }

    // Waits until the sessions' poll has looked at the clipboard after whatever happened before.
    bool pollSeesTheClipboard() {
        const int before = pasteboard->changeCountReads;
        return serveUntil([&] { return pasteboard->changeCountReads > before; });
    }

    const std::shared_ptr<QtMainQueue> mainQueue = std::make_shared<QtMainQueue>(*QCoreApplication::instance());
    const std::shared_ptr<WatchedPasteboard> pasteboard = std::make_shared<WatchedPasteboard>();
    const Ed25519PrivateKey hostKey = Ed25519PrivateKey::generate();
    std::unique_ptr<OrvantWebServer> server;
    std::unique_ptr<TLSBrowser> browser;
    // The text of every "clipboardData" the browser got, in order ("" for none), and how many came plain.
    std::vector<std::string> heard;
    int unsealed = 0;
};

TEST_F(BrowserClipboardOnX11, TheDesktopsClipboardAndTheBrowsersMeetButSecretsAndEchoesStayHome) {
    browser = admittedBrowser();
    ASSERT_TRUE(browser);
    // The first poll of a watched session only takes the clipboard as it stands.
    ASSERT_TRUE(pollSeesTheClipboard());

    XclipOwner desktop("UTF8_STRING", "from the desktop ✓");
    ASSERT_TRUE(hears("from the desktop ✓"));

    // The host's own password copy carries the secret mark: neither the poll nor a request forwards it (the
    // answer to the request is the one without text).
    const std::int64_t beforeSecret = pasteboard->clipboard.changeCount();
    copySecretToClipboard("hunter2");
    EXPECT_TRUE(desktop.endsOnceReplaced());
    ASSERT_TRUE(serveUntil([&] { return pasteboard->clipboard.changeCount() != beforeSecret; }));
    ASSERT_TRUE(pollSeesTheClipboard());
    ASSERT_TRUE(hears("", R"({"type":"getClipboard"})"));

    // So does a password manager's: another client offering its text with the same mark. It keeps the
    // clipboard until the browser's write takes it (its leaving would be a change of its own).
    const std::int64_t beforeManager = pasteboard->clipboard.changeCount();
    const MultiTargetOwner manager({{"UTF8_STRING", "from the password manager"}, {"x-kde-passwordManagerHint", "secret"}});
    ASSERT_TRUE(serveUntil([&] { return pasteboard->clipboard.changeCount() != beforeManager; }));
    EXPECT_EQ(pasteboard->clipboard.plainText(), "from the password manager");
    EXPECT_TRUE(pasteboard->clipboard.isConcealed());
    ASSERT_TRUE(pollSeesTheClipboard());
    ASSERT_TRUE(hears("", R"({"type":"getClipboard"})"));

    servedWhile<bool>([this] {
        browser->send(jsonText(nlohmann::json{{"type", "setClipboard"}, {"text", "from the browser ✓"}}));
        return true;
    });
    ASSERT_TRUE(serveUntil([&] { return pasteboard->clipboard.plainText() == "from the browser ✓"; }));
    EXPECT_EQ(readWithXclip("UTF8_STRING"), QByteArray("from the browser ✓"));
    EXPECT_TRUE(serveUntil([&] { return manager.lostIt(); }));
    EXPECT_FALSE(pasteboard->clipboard.isConcealed());
    ASSERT_TRUE(pollSeesTheClipboard());

    // Once the desktop's next copy is heard, everything the poll sent since is in: the browser's own text
    // did not come back, nor the secret.
    XclipOwner again("UTF8_STRING", "again from the desktop");
    ASSERT_TRUE(hears("again from the desktop"));
    EXPECT_FALSE(wasHeard("hunter2"));
    EXPECT_FALSE(wasHeard("from the password manager"));
    EXPECT_FALSE(wasHeard("from the browser ✓"));
    EXPECT_EQ(unsealed, 0);
    pasteboard->write(PasteboardItem{});
    EXPECT_TRUE(again.endsOnceReplaced());
}

} // namespace
} // namespace orvant
