/*
 * GoogleTest cases that drive the settings window through the model, mouse clicks and keys, and
 * check what its QML items then show. Each test starts from a running server with a saved password
 * and two network interfaces, and some open a second model and window to change that start. A
 * check runs in a fixed order: act, let the model's pending work settle where the action needs it,
 * draw a frame, then read named items. Item names are looked up from the current root, so an item
 * pointer taken before a reopen must not be used after it.
 */
#include "server-app/shell/tests/WindowOverModel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace orvant {
namespace {

// Receives the links the window opens, in place of the system's handlers.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by name through the meta-object, so the string "open" must match the
    // slot below, and the class needs Q_OBJECT and the moc include at the end of the file.
    OpenedLinks() {
        for (const char* scheme : {"https", "http", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Handlers are registered for the whole process, so they are taken back here and the next test
    // starts with its own.
    ~OpenedLinks() override {
        for (const char* scheme : {"https", "http", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    // Grows with each link and is not cleared within a test. Comparing the whole list therefore
    // also proves that no earlier click opened something.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// The window's sidebar, header, strip and bar over the real model, driven through the model and by clicks and
// keys as a user gives them, and read back from the QML items.
class WindowViewsTest : public WindowOverModel {
protected:
    void SetUp() override {
        savePassword();
        host.interfaces = {{"eth1", "Ethernet (eth1)", "10.0.0.5", true}, {"wlan0", "Wi-Fi", "192.168.1.20", false}};
        open();
        ASSERT_TRUE(model->running());
    }

    // An address change restarts the servers after a delay; this lets it happen.
    void settleNetwork() {
        // The order matters: first the delay runs out, then the work it sets off is finished, then
        // a frame shows the result.
        scheduler.advance(ServerAppModel::networkRestartDelay);
        settle();
        render();
    }
    void language(const char* code) {
        model->setCurrentLanguage(QString::fromLatin1(code));
        render();
    }

    // Through both object and visual children: items a Repeater makes are only the latter.
    static QQuickItem* find(QObject* from, const QString& name) {
        // Depth first, and the first match wins. A plain QObject gives null here: it cannot be the
        // result, but its children are still searched. `from` must not be null.
        auto* asItem = qobject_cast<QQuickItem*>(from);
        if (asItem != nullptr && from->objectName() == name) {
            return asItem;
        }
        // This is a copy, so adding visual children to it leaves the object's own child list
        // alone.
        QObjectList next = from->children();
        if (asItem != nullptr) {
            // Only the visual children that are not object children too, or a subtree is searched again
            // at every level, which grows exponentially with the pages' depth.
            for (auto* child : asItem->childItems()) {
                // A child present in both lists would double the visits at each level: ten levels
                // down, its subtree would be walked 2^10 = 1024 times.
                if (child->parent() != from) {
                    next << child;
                }
            }
        }
        for (auto* child : next) {
            if (auto* found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing name
    // fails the test but still returns null, so the helpers below check for it, while a test that
    // chains straight off the result needs the name to exist.
    QQuickItem* item(const QString& name) const {
        auto* found = find(root, name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // The text of the named item, or of the named text inside it.
    QString text(const QString& name, const QString& inner = {}) const {
        auto* found = item(name);
        if (found != nullptr && !inner.isEmpty()) {
            found = found->findChild<QQuickItem*>(inner);
        }
        return found == nullptr ? QStringLiteral("<none>") : found->property("text").toString();
    }
    // isVisible() is the effective state, so an item inside a hidden parent counts as not shown. A
    // missing item also gives false, but item() has recorded a failure by then, so a misspelt name
    // cannot satisfy an EXPECT_FALSE.
    bool shown(const QString& name) const {
        auto* found = item(name);
        return found != nullptr && found->isVisible();
    }

    // A left click at the middle of the named item, as the mouse gives it.
    void click(const QString& name) {
        // The ASSERTs leave this helper and not the calling test, which carries on with the
        // failure recorded. After the click a frame is drawn but the model is not settled; a
        // caller that needs later work done must do that itself.
        auto* target = item(name);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible()) << name.toStdString();
        // The click goes to a point in the scene, not to the item, so anything lying on top would
        // receive it. An item 40 by 30 whose corner is at (20, 100) is clicked at (40, 115).
        const QPointF middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window->content(), Qt::LeftButton, {}, middle.toPoint());
        render();
    }

    // A new fixture object is made for each test, so the list starts empty each time.
    OpenedLinks links;
};

// Goes from stopped to running, then through the sources an address can have. While stopped the
// address stays readable, but copying it is not offered.
TEST_F(WindowViewsTest, SidebarShowsTheRunStateAndWhereTheAddressComesFrom) {
    model->stop();
    render();
    EXPECT_EQ(text("stateWord"), QStringLiteral("Stopped"));
    EXPECT_EQ(text("address"), QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(shown("copyAddress"));
    EXPECT_FALSE(shown("p2pOnline"));
    // The port is read from the model, so the check holds whichever port it uses.
    EXPECT_EQ(text("httpsPort"), QStringLiteral("HTTPS Port: %1").arg(model->webHttpsPort()));

    model->start();
    settle();
    render();
    EXPECT_EQ(text("stateWord"), QStringLiteral("Running"));
    EXPECT_TRUE(shown("copyAddress"));
    EXPECT_TRUE(shown("p2pOnline"));

    struct Case {
        const char* step;
        std::function<void()> act;
        QString address, tag;
        bool copy;
    };
    // The steps build on each other and cannot be reordered. The typed address must outlast the
    // loss of the interfaces, and the last step reaches loopback because the list is already empty
    // when the typed address is dropped.
    const Case cases[] = {
        {"automatic", [] {}, "10.0.0.5", "Ethernet", true},
        {"pinned", [&] { model->selectInterface(1); }, "192.168.1.20", "Wi-Fi", true},
        {"typed", [&] {
             model->setCustomIPInput(QStringLiteral("studio.lan"));
             model->applyCustomIP();
         }, "studio.lan", "Manual", true},
        {"typed, with no interface left", [&] {
             // The fake host's list changes first, and the model is then made to read it again.
             host.interfaces.clear();
             model->refreshNetworkInterfaces(true);
         }, "studio.lan", "Manual", true},
        // The address falls back to loopback, which is not offered for copying; the interface still
        // chosen matches none.
        {"automatic, with no interface left", [&] { model->resetToAutoIP(); }, "127.0.0.1", "", false},
    };
    for (const auto& step : cases) {
        step.act();
        settleNetwork();
        ASSERT_TRUE(model->running()) << step.step;
        EXPECT_EQ(text("address"), step.address) << step.step;
        // An empty tag in the table means the tag is hidden, so its text is compared only when one
        // is expected.
        EXPECT_EQ(shown("sourceTag"), !step.tag.isEmpty()) << step.step;
        if (!step.tag.isEmpty()) {
            EXPECT_EQ(item("sourceTag")->property("text").toString(), step.tag) << step.step;
        }
        EXPECT_EQ(shown("copyAddress"), step.copy) << step.step;
    }
}

TEST_F(WindowViewsTest, SidebarCopiesTheAddressWithAToastByLanguage) {
    struct Case {
        const char* language;
        QString toast;
    };
    for (const auto& [code, toast] :
         {Case{"de", "IP 10.0.0.5 copied"}, Case{"ru", "IP 10.0.0.5 скопирован"},
          Case{"en", "IP 10.0.0.5 copied"}}) {
        language(code);
        // The copied address is the same in all three rounds. Without this reset, the first
        // round's copy would satisfy the later ones even if their clicks did nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Clears the last toast, so the one read below must come from this click.
        model->showToast(QString());
        click("copyAddress");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.5"));
        EXPECT_EQ(model->toastMessage(), toast);
    }
}

TEST_F(WindowViewsTest, SidebarRowsFollowTheModel) {
    struct Case {
        const char* step;
        std::function<void()> act;
        QString row, subtitle, badge; // "-" for no badge
    };
    // Changes what the host grants and has the model read it again. The frame is left to the loop
    // that calls it.
    auto permissions = [this](bool accessibility, bool screenRecording) {
        host.permissions = {accessibility, screenRecording};
        model->refreshPermissionsAndHealth();
        settle();
    };
    // A model with no password yet, which then saves one and starts.
    std::filesystem::remove(verifierFile());
    // The password file is removed before the model is made anew, so this model starts without a
    // password. The window and `root` are replaced as well.
    open();
    ASSERT_FALSE(model->passwordConfigured());
    // Kept for the rows below, which must show this same ID again. The form is three groups of
    // three digits, such as "123 456 789".
    const QString deviceId = text("row_rendezvous", "rowSubtitle");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{3} \\d{3} \\d{3}$")).match(deviceId).hasMatch())
        << deviceId.toStdString();
    // Each step keeps the state of those before it: the traffic step needs the server started by
    // "password saved", and connection by ID stays off after its step, which the language checks
    // at the end depend on.
    for (const auto& c : std::initializer_list<Case>{
             {"no password", [] {}, "row_security", "Password, TLS 1.3", "Password!"},
             {"password saved", [&] {
                  model->setPassword(QStringLiteral("abcdefghijklmnopqrst"));
                  model->savePassword();
                  settle();
                  model->start();
                  settle();
              }, "row_security", "Password, TLS 1.3", "TLS 1.3"},
             // Connection by ID on: the device ID; the encryption badge only while it is in force.
             {"unencrypted", [] {}, "row_rendezvous", deviceId, "-"},
             {"encrypted", [&] { browserTraffic(1, true, std::chrono::seconds(1), 30, 30'000); }, "row_rendezvous",
              deviceId, "E2EE"},
             {"no connection by ID", [&] { model->setAllowConnectByID(false); }, "row_rendezvous", "Disabled", "OFF"},
             {"screen recording only", [&] { permissions(false, true); }, "row_system", "Permissions & Access",
              "Access"},
             {"both permissions", [&] { permissions(true, true); }, "row_system", "Permissions & Access", "✓ OK"},
             {"accessibility only", [&] { permissions(true, false); }, "row_system", "Permissions & Access",
              "Access"},
         }) {
        c.act();
        render();
        EXPECT_EQ(text(c.row, "rowSubtitle"), c.subtitle) << c.step;
        // The badge is found even while hidden, so its visibility is checked apart from its text.
        auto* badge = item(c.row)->findChild<QQuickItem*>(QStringLiteral("rowBadge"));
        EXPECT_EQ(badge->isVisible(), c.badge != "-") << c.step;
        if (c.badge != "-") {
            EXPECT_EQ(badge->property("text").toString(), c.badge) << c.step;
        }
    }
    // Neither switching off connection by ID nor losing a permission may have stopped the server.
    EXPECT_TRUE(model->running());

    // German shows both kinds of text: some have a translation of their own, such as
    // "Web-Zugriff", and others stay English, such as "Displays & Video".
    language("de");
    EXPECT_EQ(text("productName"), QStringLiteral("Orvant Server"));
    EXPECT_EQ(text("row_displays", "rowTitle"), QStringLiteral("Displays & Video"));
    EXPECT_EQ(text("row_webAccess", "rowTitle"), QStringLiteral("Web-Zugriff"));
    EXPECT_EQ(text("row_rendezvous", "rowSubtitle"), QStringLiteral("Disabled"));
    language("ru");
    EXPECT_EQ(text("row_rendezvous", "rowSubtitle"), QStringLiteral("Отключено"));
    EXPECT_EQ(text("stateWord"), QStringLiteral("Активен"));
}

TEST_F(WindowViewsTest, ClickingARowSelectsItsTab) {
    for (const char* tab : {"security", "system", "displays", "rendezvous", "webAccess"}) {
        click(QStringLiteral("row_") + tab);
        EXPECT_EQ(root->property("selectedTab").toString(), QString::fromLatin1(tab));
        EXPECT_TRUE(item(QStringLiteral("row_") + tab)->property("isSelected").toBool()) << tab;
    }
    // A tab chosen by the model is drawn selected too.
    model->setRequestedTab(QStringLiteral("security"));
    render();
    EXPECT_TRUE(item("row_security")->property("isSelected").toBool());
    // The loop above ended on webAccess, so this shows that the old row loses its mark when the
    // model picks another.
    EXPECT_FALSE(item("row_webAccess")->property("isSelected").toBool());
}

TEST_F(WindowViewsTest, TheGlobalEditionOffersItsLanguagesAndTheRuEditionItsSupport) {
    EXPECT_TRUE(shown("languageButton"));
    EXPECT_FALSE(shown("supportButton"));
    auto* menu = root->findChild<QObject*>(QStringLiteral("languageMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList offered;
    for (const char* code : {"ru", "en", "de", "es", "fr", "zh"}) {
        // Uses find() and not item(), because "ru" is expected to be missing here and item() would
        // report that as a failure.
        if (auto* entry = find(root, QStringLiteral("language_") + code)) {
            offered << QString::fromLatin1(code);
            EXPECT_EQ(entry->property("checked").toBool(), QString::fromLatin1(code) == model->currentLanguage())
                << code;
        }
    }
    // The order is that of the codes tried above, not the order of entries in the menu.
    EXPECT_EQ(offered, (QStringList{"en", "de", "es", "fr", "zh"}));

    click("languageButton");
    EXPECT_TRUE(menu->property("visible").toBool());
    click("language_zh");
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_EQ(model->currentLanguage(), QStringLiteral("zh"));
    EXPECT_EQ(text("productName"), QStringLiteral("Orvant 服务端"));
    // The entry still exists after the menu has closed, so its check mark can be read without
    // opening the menu again.
    EXPECT_TRUE(item("language_zh")->property("checked").toBool());

    // Replaces the model and the window, so `menu` must not be used from here on.
    open(AppEditionConfig::ru());
    language("ru");
    EXPECT_FALSE(shown("languageButton"));
    EXPECT_EQ(text("supportButton"), QStringLiteral("Служба поддержки"));
    click("supportButton");
    EXPECT_EQ(links.opened,
              QList<QUrl>{QUrl(QString::fromStdString(AppEditionConfig::ru().supportURL().string()))});
}

TEST_F(WindowViewsTest, HeaderNamesTheTabAndCopiesTheLinkOnlyWhereItIsLive) {
    struct Case {
        QString tab;
        const char* language;
        QString title, subtitle;
    };
    for (const auto& c : {
             Case{"webAccess", "en", "Web Access (Connect from Any Device)",
                  "Zero-install connection: Windows, Linux, Android, iPad, iPhone"},
             Case{"displays", "de", "Displays & Video", "X11 capture • Virtual Display • x264"},
             Case{"displays", "ru", "Дисплеи и видео", "X11 capture • Virtual Display • x264"},
             Case{"security", "de", "Authentifizierung & Sicherheit",
                  "Session password & TLS 1.3 encryption"},
             Case{"system", "fr", "Autorisations Linux",
                  "Requis pour la capture d'écran et le contrôle à distance"},
             // No encryption claim while it is not in force.
             Case{"rendezvous", "en", "Remote ID", "Internet connection via NAT Traversal and Relay"},
         }) {
        // The tab is set directly on the root, so these cases do not depend on the sidebar rows.
        root->setProperty("selectedTab", c.tab);
        language(c.language);
        EXPECT_EQ(text("headerTitle"), c.title) << c.tab.toStdString();
        // A QML text reports itself truncated when it had to be shortened, so each title must fit
        // at the window's initial size.
        EXPECT_FALSE(item("headerTitle")->property("truncated").toBool()) << c.tab.toStdString();
        EXPECT_EQ(text("headerSubtitle"), c.subtitle) << c.tab.toStdString();
    }
    // The last case left the tab on "rendezvous" and the language on English, so encryption coming
    // into force is the one thing that changes the subtitle.
    browserTraffic(1, true, std::chrono::seconds(1), 30, 30'000);
    EXPECT_EQ(text("headerSubtitle"), QStringLiteral("Internet connection via NAT Traversal and E2EE Relay"));

    struct State {
        QString tab;
        bool running;
        bool copy;
    };
    // The badge follows the run state on either tab; the copy button needs both a running server
    // and the webAccess tab. The third state calls start() on a server that already runs, which
    // must leave it running.
    for (const auto& s : {State{"webAccess", false, false}, State{"webAccess", true, true},
                          State{"security", true, false}}) {
        root->setProperty("selectedTab", s.tab);
        s.running ? model->start() : model->stop();
        settle();
        render();
        ASSERT_EQ(model->running(), s.running);
        EXPECT_EQ(shown("liveBadge"), s.running) << s.tab.toStdString();
        EXPECT_EQ(shown("headerCopyLink"), s.copy) << s.tab.toStdString() << s.running;
    }

    // The last state left the security tab selected, where the copy button is hidden and click()
    // would fail.
    root->setProperty("selectedTab", QStringLiteral("webAccess"));
    for (const auto& [code, toast] :
         {std::pair{"ru", "Ссылка HTTPS скопирована!"}, std::pair{"de", "HTTPS Link copied!"}}) {
        language(code);
        model->showToast(QString());
        click("headerCopyLink");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), model->webAccessHttpsURL());
        EXPECT_EQ(model->toastMessage(), QString::fromUtf8(toast));
    }
    // The loop compares with the model's own link; this pins down its form, with the interface's
    // address and the HTTPS port.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://10.0.0.5:%1").arg(model->webHttpsPort()));
}

TEST_F(WindowViewsTest, StripShowsTheFiguresOnlyWhileRunningAndEncryptionOnlyWhenInForce) {
    const QStringList chips{"fpsChip", "bitrateChip", "sentChip", "encoderChip"};
    model->stop();
    render();
    EXPECT_EQ(text("statusText"), QStringLiteral("Stopped"));
    for (const auto& chip : chips) {
        EXPECT_FALSE(shown(chip)) << chip.toStdString();
    }
    EXPECT_FALSE(shown("encryptionChip"));

    model->start();
    settle();
    // 29.5 frames a second at 0.25 Mbit/s, to no client yet, after 512 KB sent in all.
    browserTraffic(0, true, std::chrono::seconds(2), 59, 512 * 1024);
    // With no client the rates read zero although 59 frames were reported, while the total still
    // counts: 512 * 1024 bytes are 512 KB. The encrypted flag alone does not bring up the
    // encryption chip.
    EXPECT_EQ(text("statusText"), QStringLiteral("Waiting for clients"));
    EXPECT_EQ(text("fpsChip", "chipValue"), QStringLiteral("0 FPS"));
    EXPECT_EQ(text("bitrateChip", "chipValue"), QStringLiteral("0 kbps"));
    EXPECT_EQ(text("sentChip", "chipValue"), QStringLiteral("512 KB"));
    EXPECT_EQ(text("encoderChip", "chipValue"), QStringLiteral("H.264 HW"));
    EXPECT_FALSE(shown("encryptionChip"));

    // 59 frames in 2 s are 29.5 a second, shown as 30. 62,500 bytes are 500,000 bits, and over 2 s
    // that makes 250 kbps.
    browserTraffic(2, true, std::chrono::seconds(2), 59, 62'500);
    EXPECT_EQ(text("statusText"), QStringLiteral("Live: 2 client"));
    EXPECT_EQ(text("fpsChip", "chipValue"), QStringLiteral("30 FPS"));
    EXPECT_EQ(text("bitrateChip", "chipValue"), QStringLiteral("250 kbps"));
    EXPECT_TRUE(shown("encryptionChip"));
    // The same figures with the flag alone changed, so the chip can only have gone because of
    // encryption.
    browserTraffic(2, false, std::chrono::seconds(2), 59, 62'500);
    EXPECT_FALSE(shown("encryptionChip"));

    language("ru");
    // No new report is sent after the language change: the figures already on show must be put
    // into the new words and units.
    EXPECT_EQ(text("statusText"), QStringLiteral("В эфире: 2 клиент"));
    EXPECT_EQ(text("bitrateChip", "chipValue"), QStringLiteral("250 Кбит/с"));
}

TEST_F(WindowViewsTest, ControlBarStartsStopsAndActs) {
    // A model with no password yet cannot start and says why.
    std::filesystem::remove(verifierFile());
    open();
    // Goes through the button and not start(), so the refusal and its reason are checked as a user
    // meets them.
    click("startStopButton");
    ASSERT_FALSE(model->running());
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER STOPPED"));
    EXPECT_EQ(text("statusLine"), QStringLiteral("Configure a password first"));
    EXPECT_EQ(text("startStopTitle"), QStringLiteral("Start Server"));
    EXPECT_FALSE(shown("disconnectAllButton"));
    EXPECT_TRUE(shown("networkButton"));
    EXPECT_FALSE(shown("openWebButton"));

    // The password is saved while this model is open, and the next click must start it without a
    // reopen.
    savePassword();
    click("startStopButton");
    EXPECT_TRUE(model->running());
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER ONLINE"));
    EXPECT_EQ(text("startStopTitle"), QStringLiteral("Stop Server"));
    EXPECT_TRUE(shown("disconnectAllButton"));
    EXPECT_TRUE(shown("openWebButton"));
    // The actions from left to right.
    EXPECT_LT(item("disconnectAllButton")->mapToScene({}).x(), item("networkButton")->mapToScene({}).x());
    EXPECT_LT(item("networkButton")->mapToScene({}).x(), item("openWebButton")->mapToScene({}).x());

    click("disconnectAllButton");
    EXPECT_EQ(servers.lastWeb()->disconnects, std::vector<std::string>{"emergency_disconnect"});
    // Start-up has already read the interfaces, so the click is measured as a difference of
    // exactly one read.
    const int reads = host.interfaceReads;
    click("networkButton");
    EXPECT_EQ(host.interfaceReads, reads + 1);
    // Not a silent refresh: it confirms what it found.
    EXPECT_TRUE(model->isDetectingIP());
    // The confirmation comes after a delay, so the scheduler is moved on before the toast is read.
    scheduler.advance(ServerAppModel::detectionConfirmationDelay);
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Server IP detected: 10.0.0.5 (Ethernet (eth1))"));
    click("openWebButton");
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(model->webAccessHttpsURL())});
    click("startStopButton");
    EXPECT_FALSE(model->running());
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER STOPPED"));

    // Six-language button titles; the rest in English outside Russian.
    language("de");
    EXPECT_EQ(text("startStopTitle"), QStringLiteral("Server starten"));
    EXPECT_EQ(text("startStopSubtitle"), QStringLiteral("Start"));
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER STOPPED"));
}

// In the narrowest window, with the longest (Russian) texts, every button stays whole inside the window.
TEST_F(WindowViewsTest, TheNarrowestWindowKeepsEveryButtonInside) {
    language("ru");
    // Gives the status line a long text, which competes with the buttons for the width of the bar.
    serviceReports(ServiceReport::streaming("Firefox on Linux", "physicalFallback(reason: \"no virtual display\")"));
    ASSERT_EQ(model->status(),
              QStringLiteral("Streaming to Firefox on Linux — physicalFallback(reason: \"no virtual display\")"));
    window->content().resize(780, 640);
    render();
    for (const char* name :
         {"headerCopyLink", "startStopButton", "disconnectAllButton", "networkButton", "openWebButton"}) {
        auto* button = item(QString::fromLatin1(name));
        const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // The header lies beside the sidebar; the bar spans the window inside its padding of 20.
        EXPECT_GE(box.left(), QByteArray(name) == "headerCopyLink" ? 260 : 20) << name;
        // The right limit is 780 - 20 = 760, with half a pixel allowed for fractional layout
        // positions: 760.4 passes and 761 fails.
        EXPECT_LE(box.right(), 780 - 20 + 0.5) << name;
        // Lying inside the window is not enough: a button narrower than its implicit width would
        // have its content squeezed.
        EXPECT_GE(button->width(), button->implicitWidth()) << name;
    }
    // The status line gives way to the buttons, but must keep a usable width.
    EXPECT_GE(item("statusLine")->width(), 100);
}

TEST_F(WindowViewsTest, TheNetworkSymbolSpinsWhileDetecting) {
    auto* button = item("networkButton");
    // Looked up as a plain QObject for its `running` property; find() returns nothing but visual
    // items.
    auto* spin = button->findChild<QObject*>(QStringLiteral("networkSpin"));
    ASSERT_NE(spin, nullptr);
    EXPECT_FALSE(spin->property("running").toBool());
    model->refreshNetworkInterfaces(false);
    render();
    EXPECT_TRUE(spin->property("running").toBool());
    // Moves the scheduler past the delay that ends detection, so the test does not wait in real
    // time.
    scheduler.advance(ServerAppModel::detectionConfirmationDelay);
    render();
    EXPECT_FALSE(spin->property("running").toBool());
    // The symbol must come back upright and not stay at the angle where the spin stopped.
    EXPECT_EQ(button->property("symbolRotation").toDouble(), 0);
}

// The focus ring shows after Tab moves focus to a row, goes with the next click even though a row keeps
// focus, and comes back with the next Tab.
TEST_F(WindowViewsTest, TheFocusRingShowsOnlyAfterKeyboardNavigation) {
    // Items in a QQuickWidget take active focus when the widget itself has focus, so this comes
    // before any key is sent.
    window->activateWindow();
    window->content().setFocus();
    // Gives the first row, from top to bottom, whose ring is shown, or an empty string when none
    // is.
    auto ringShown = [this] {
        for (const char* tab : {"webAccess", "displays", "rendezvous", "security", "system"}) {
            if (item(QStringLiteral("row_") + tab)->property("focusRingShown").toBool()) {
                return QString::fromLatin1(tab);
            }
        }
        return QString();
    };

    click("row_security");
    EXPECT_EQ(ringShown(), QString());

    QTest::keyClick(&window->content(), Qt::Key_Tab);
    render();
    // Which row Tab reaches is left open; the steps below work from whichever one it is.
    const QString focused = ringShown();
    EXPECT_FALSE(focused.isEmpty());
    EXPECT_TRUE(item("row_" + focused)->findChild<QQuickItem*>(QStringLiteral("focusRing"))->opacity() == 1);

    // Other keys change nothing.
    for (auto key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        // Return and Space could act on the focused row, and even then the ring has to stay.
        QTest::keyClick(&window->content(), key);
        render();
    }
    EXPECT_FALSE(ringShown().isEmpty());

    // The arrows move the ring between the rows.
    const QStringList order{"webAccess", "displays", "rendezvous", "security", "system"};
    // The first row has none above it, so the test goes down and back from there, and up and back
    // from any other. From "security" at index 3, Up gives index 2, "rendezvous", and Down
    // returns. The index therefore stays within the list.
    const bool first = focused == order.first();
    QTest::keyClick(&window->content(), first ? Qt::Key_Down : Qt::Key_Up);
    render();
    EXPECT_EQ(ringShown(), order.at(order.indexOf(focused) + (first ? 1 : -1)));
    QTest::keyClick(&window->content(), first ? Qt::Key_Up : Qt::Key_Down);
    render();
    EXPECT_EQ(ringShown(), focused);

    click("row_displays");
    EXPECT_EQ(ringShown(), QString());
    // The ring must be gone from the drawn item too, not just from the row's property.
    EXPECT_EQ(item("row_displays")->findChild<QQuickItem*>(QStringLiteral("focusRing"))->opacity(), 0);

    // The click moved focus without a ring, and a single Tab must be enough to bring one back.
    QTest::keyClick(&window->content(), Qt::Key_Tab);
    render();
    EXPECT_FALSE(ringShown().isEmpty());
}

} // namespace
} // namespace orvant

#include "WindowViewsTests.moc"
