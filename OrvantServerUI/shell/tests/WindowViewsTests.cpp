/*
 * Loads the settings window over ShellTestModel and checks what its QML items show and do. A test
 * changes a model property with set(), which also renders so that bindings and layout settle, then
 * reads items by object name through text() and shown(), or sends events with click() and QTest.
 * Effects are read back from the model's calls and toasts, the clipboard, and the links caught by
 * OpenedLinks. State builds up within a test, so the order of its steps matters.
 */
#include "OrvantServerUI/shell/SettingsWindow.h"
#include "OrvantServerUI/shell/tests/ShellTestModel.h"
#include "OrvantServerUI/shell/tests/TestRemoteAccess.h"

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
    // URL handlers are registered for the whole process, so the destructor has to remove each
    // scheme set here, or Qt would be left with a destroyed object. The two lists of schemes must
    // stay the same.
    OpenedLinks() {
        for (const char* scheme : {"https", "http", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~OpenedLinks() override {
        for (const char* scheme : {"https", "http", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    QList<QUrl> opened;

public slots:
    // Qt calls this by the name "open" given at registration, so it has to remain a slot of that
    // name taking a QUrl.
    void open(const QUrl& url) { opened << url; }
};

// The window's sidebar, header, strip and bar over the stand-in model, driven through the model and by
// clicks and keys as a user gives them, and read back from the QML items.
class WindowViewsTest : public ::testing::Test {
protected:
    // Tests start in the global edition; one that needs another calls open() again.
    void SetUp() override { open(AppEditionConfig::global()); }

    // Replaces the window, which invalidates root and every item pointer taken before. It renders
    // once before handing over root, so that items have their sizes and positions. A null root is
    // a fatal failure, and coming from SetUp() it keeps the test body from running.
    void open(const AppEditionConfig& edition) {
        window = std::make_unique<SettingsWindow>(QStringLiteral("test"), model, edition, *remoteAccess);
        window->resize(SettingsWindow::initialSize);
        window->show();
        render();
        root = window->content().rootObject();
        ASSERT_NE(root, nullptr) << "the window root did not load";
    }

    // Grabbing the frame makes the scene lay out and draw at once, without waiting for the event
    // loop; the image itself is not needed. Positions read without this could still belong to the
    // previous state.
    void render() const { (void)window->content().grabFramebuffer(); }

    // Goes through the property system, so that the change signal reaches the QML. setProperty()
    // returns false for a name the model does not declare, which turns a misspelt property into a
    // failure.
    void set(const char* property, const QVariant& value) {
        ASSERT_TRUE(model.setProperty(property, value)) << property;
        render();
    }

    // Through both object and visual children: items a Repeater makes are only the latter.
    static QQuickItem* find(QObject* from, const QString& name) {
        // Objects that are not items are walked through but not returned, so a menu or another
        // plain object has to be fetched with findChild() instead.
        auto* asItem = qobject_cast<QQuickItem*>(from);
        if (asItem != nullptr && from->objectName() == name) {
            return asItem;
        }
        QObjectList next = from->children();
        if (asItem != nullptr) {
            // Only the visual children that are not object children too, or a subtree is searched again
            // at every level, which grows exponentially with the pages' depth.
            for (auto* child : asItem->childItems()) {
                if (child->parent() != from) {
                    next << child;
                }
            }
        }
        // Depth first, object children before the purely visual ones, so the first match in that
        // order wins if a name occurs twice.
        for (auto* child : next) {
            if (auto* found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // Records a failure for a missing name but returns null and lets the test go on, so callers
    // must allow for null. Because of that failure, EXPECT_FALSE(shown(...)) cannot pass quietly
    // on a misspelt name.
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
    bool shown(const QString& name) const {
        auto* found = item(name);
        // isVisible() takes hidden ancestors into account, but does not tell whether the item lies
        // inside the window.
        return found != nullptr && found->isVisible();
    }

    // A left click at the middle of the named item, as the mouse gives it.
    void click(const QString& name) {
        auto* target = item(name);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible()) << name.toStdString();
        // The scene starts at the top left corner of the widget that shows it, so scene
        // coordinates can be used as the position of the mouse event.
        const QPointF middle = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window->content(), Qt::LeftButton, {}, middle.toPoint());
        render();
    }

    // The order of these members matters: passwords must exist before make() is called on it, and
    // the window, declared after the objects it uses, is destroyed before them.
    ShellTestModel model;
    TestRemoteAccess passwords;
    std::unique_ptr<RemoteAccessModel> remoteAccess = passwords.make();
    OpenedLinks links;
    std::unique_ptr<SettingsWindow> window;
    // Points into the current window, which owns it; open() sets it anew.
    QQuickItem* root = nullptr;
};

TEST_F(WindowViewsTest, SidebarShowsTheRunStateAndWhereTheAddressComesFrom) {
    set("selectedIP", QStringLiteral("10.0.0.5"));
    EXPECT_EQ(text("stateWord"), QStringLiteral("Stopped"));
    EXPECT_EQ(text("address"), QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(shown("copyAddress"));
    EXPECT_FALSE(shown("p2pOnline"));
    EXPECT_EQ(text("httpsPort"), QStringLiteral("HTTPS Port: 49393"));

    set("running", true);
    EXPECT_EQ(text("stateWord"), QStringLiteral("Running"));
    EXPECT_TRUE(shown("copyAddress"));
    EXPECT_TRUE(shown("p2pOnline"));
    // The server still runs here, so it is the address alone that hides the button.
    for (const char* address : {"127.0.0.1", ""}) {
        set("selectedIP", QString::fromLatin1(address));
        EXPECT_FALSE(shown("copyAddress")) << address;
    }

    const QVariantList interfaces{QVariantMap{{"id", "eth1"}, {"displayName", "Ethernet (eth1)"}},
                                  QVariantMap{{"id", "wlan0"}, {"displayName", "Wi-Fi"}}};
    set("availableInterfaces", interfaces);
    struct Case {
        bool custom;
        QString interfaceId, tag;
    };
    // The tag leaves out the bracketed part of a display name, so "Ethernet (eth1)" gives
    // "Ethernet". An id that is not in the list gives no tag, and a custom address gives "Manual"
    // whatever the id.
    for (const auto& [custom, interfaceId, tag] :
         {Case{false, "eth1", "Ethernet"}, Case{false, "wlan0", "Wi-Fi"}, Case{false, "tun0", ""},
          Case{true, "eth1", "Manual"}, Case{true, "", "Manual"}}) {
        set("isCustomIP", custom);
        set("selectedInterfaceId", interfaceId);
        EXPECT_EQ(shown("sourceTag"), !tag.isEmpty()) << interfaceId.toStdString();
        if (!tag.isEmpty()) {
            EXPECT_EQ(item("sourceTag")->property("text").toString(), tag) << interfaceId.toStdString();
        }
    }
}

TEST_F(WindowViewsTest, SidebarCopiesTheAddressWithAToastByLanguage) {
    set("running", true);
    set("selectedIP", QStringLiteral("10.0.0.5"));
    struct Case {
        QString language, toast;
    };
    for (const auto& [language, toast] :
         {Case{"de", "IP 10.0.0.5 copied"}, Case{"ru", "IP 10.0.0.5 скопирован"},
          Case{"en", "IP 10.0.0.5 copied"}}) {
        set("currentLanguage", language);
        // Overwritten in each round, so that the copy made under the previous language cannot
        // satisfy the check.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        model.toasts.clear();
        click("copyAddress");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.5"));
        EXPECT_EQ(model.toasts, QStringList{toast});
    }
}

TEST_F(WindowViewsTest, SidebarRowsFollowTheModel) {
    struct Case {
        const char* property;
        QVariant value;
        QString row, subtitle, badge; // "-" for no badge
    };
    set("running", true);
    // Taken from the window and checked for its shape alone, three groups of three digits such as
    // "123 456 789"; the cases below then expect this same text.
    const QString deviceId = text("row_rendezvous", "rowSubtitle");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{3} \\d{3} \\d{3}$")).match(deviceId).hasMatch())
        << deviceId.toStdString();
    // Each case changes one property and keeps what the earlier ones set. Encryption is still in
    // force when connection by ID goes off, yet the badge reads "OFF". The system row reaches "✓
    // OK" when both grants are given and falls back when one is withdrawn.
    for (const auto& c : {
             // Connection by ID on: the device ID; the encryption badge only while it is in force.
             Case{"e2eeActive", false, "row_rendezvous", deviceId, "-"},
             Case{"e2eeActive", true, "row_rendezvous", deviceId, "E2EE"},
             Case{"allowConnectByID", false, "row_rendezvous", "Disabled", "OFF"},
             Case{"passwordConfigured", false, "row_security", "Password, TLS 1.3", "Password!"},
             Case{"passwordConfigured", true, "row_security", "Password, TLS 1.3", "TLS 1.3"},
             Case{"screenRecordingGranted", true, "row_system", "Permissions & Access", "Access"},
             Case{"accessibilityGranted", true, "row_system", "Permissions & Access", "✓ OK"},
             Case{"screenRecordingGranted", false, "row_system", "Permissions & Access", "Access"},
         }) {
        set(c.property, c.value);
        EXPECT_EQ(text(c.row, "rowSubtitle"), c.subtitle) << c.property;
        auto* badge = item(c.row)->findChild<QQuickItem*>(QStringLiteral("rowBadge"));
        EXPECT_EQ(badge->isVisible(), c.badge != "-") << c.property;
        if (c.badge != "-") {
            EXPECT_EQ(badge->property("text").toString(), c.badge) << c.property;
        }
    }

    set("currentLanguage", QStringLiteral("de"));
    // German has its own text for some labels and falls back to English for others: "Web-Zugriff"
    // beside "Displays & Video". Connection by ID is still off from the last cases, hence
    // "Disabled".
    EXPECT_EQ(text("productName"), QStringLiteral("Orvant Server"));
    EXPECT_EQ(text("row_displays", "rowTitle"), QStringLiteral("Displays & Video"));
    EXPECT_EQ(text("row_webAccess", "rowTitle"), QStringLiteral("Web-Zugriff"));
    EXPECT_EQ(text("row_rendezvous", "rowSubtitle"), QStringLiteral("Disabled"));
    set("currentLanguage", QStringLiteral("ru"));
    EXPECT_EQ(text("row_rendezvous", "rowSubtitle"), QStringLiteral("Отключено"));
    EXPECT_EQ(text("stateWord"), QStringLiteral("Активен"));
}

TEST_F(WindowViewsTest, ClickingARowSelectsItsTab) {
    // webAccess comes last, so that the model's request for another tab below has a selected row
    // to take over from.
    for (const char* tab : {"security", "system", "displays", "rendezvous", "webAccess"}) {
        click(QStringLiteral("row_") + tab);
        EXPECT_EQ(root->property("selectedTab").toString(), QString::fromLatin1(tab));
        EXPECT_TRUE(item(QStringLiteral("row_") + tab)->property("isSelected").toBool()) << tab;
    }
    // A tab chosen by the model is drawn selected too.
    set("requestedTab", QStringLiteral("security"));
    EXPECT_TRUE(item("row_security")->property("isSelected").toBool());
    EXPECT_FALSE(item("row_webAccess")->property("isSelected").toBool());
}

TEST_F(WindowViewsTest, TheGlobalEditionOffersItsLanguagesAndTheRuEditionItsSupport) {
    EXPECT_TRUE(shown("languageButton"));
    EXPECT_FALSE(shown("supportButton"));
    // Looked up as a plain QObject, since find() returns nothing but items.
    auto* menu = root->findChild<QObject*>(QStringLiteral("languageMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList offered;
    for (const char* code : {"ru", "en", "de", "es", "fr", "zh"}) {
        // The entries exist while the menu is still closed, so the offer can be read before it
        // opens. find() is used here and not item(), because the absence of "ru" is expected and
        // must not count as a failure.
        if (auto* entry = find(root, QStringLiteral("language_") + code)) {
            offered << QString::fromLatin1(code);
            EXPECT_EQ(entry->property("checked").toBool(), QString::fromLatin1(code) == model.currentLanguage)
                << code;
        }
    }
    EXPECT_EQ(offered, (QStringList{"en", "de", "es", "fr", "zh"}));

    click("languageButton");
    EXPECT_TRUE(menu->property("visible").toBool());
    click("language_zh");
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_EQ(model.currentLanguage, QStringLiteral("zh"));
    EXPECT_EQ(text("productName"), QStringLiteral("Orvant 服务端"));
    EXPECT_TRUE(item("language_zh")->property("checked").toBool());

    // Assigned without a signal, which is enough because the window built next reads the value as
    // it loads.
    model.currentLanguage = QStringLiteral("ru");
    open(AppEditionConfig::ru());
    EXPECT_FALSE(shown("languageButton"));
    EXPECT_EQ(text("supportButton"), QStringLiteral("Служба поддержки"));
    click("supportButton");
    EXPECT_EQ(links.opened,
              QList<QUrl>{QUrl(QString::fromStdString(AppEditionConfig::ru().supportURL().string()))});
}

TEST_F(WindowViewsTest, HeaderNamesTheTabAndCopiesTheLinkOnlyWhereItIsLive) {
    struct Case {
        QString tab, language, title, subtitle;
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
        // The selected tab belongs to the window and not to the model, so it is set on the root;
        // the set() that follows renders both changes.
        root->setProperty("selectedTab", c.tab);
        set("currentLanguage", c.language);
        EXPECT_EQ(text("headerTitle"), c.title) << c.tab.toStdString();
        // A title cut short on screen would still report its full text, so the comparison above
        // cannot notice it.
        EXPECT_FALSE(item("headerTitle")->property("truncated").toBool()) << c.tab.toStdString();
        EXPECT_EQ(text("headerSubtitle"), c.subtitle) << c.tab.toStdString();
    }
    set("e2eeActive", true);
    // The loop ended on the rendezvous tab in English, so the flag alone accounts for the new
    // wording.
    EXPECT_EQ(text("headerSubtitle"), QStringLiteral("Internet connection via NAT Traversal and E2EE Relay"));

    struct State {
        QString tab;
        bool running;
        QString url;
        bool copy;
    };
    const QString url = QStringLiteral("https://192.168.1.20:49393/");
    // The copy button needs three things together: the web access tab, a running server and a
    // link. The first state lacks the running server, the second the link and the fourth the tab,
    // while the badge depends on running alone.
    for (const auto& s : {State{"webAccess", false, url, false}, State{"webAccess", true, "", false},
                          State{"webAccess", true, url, true}, State{"security", true, url, false}}) {
        root->setProperty("selectedTab", s.tab);
        set("running", s.running);
        set("webAccessHttpsURL", s.url);
        EXPECT_EQ(shown("liveBadge"), s.running) << s.tab.toStdString();
        EXPECT_EQ(shown("headerCopyLink"), s.copy) << s.tab.toStdString() << s.running;
    }

    // The last state left the server running with a link, so going back to this tab is enough to
    // bring the button back.
    root->setProperty("selectedTab", QStringLiteral("webAccess"));
    for (const auto& [language, toast] :
         {std::pair{"ru", "Ссылка HTTPS скопирована!"}, std::pair{"de", "HTTPS Link copied!"}}) {
        set("currentLanguage", QString::fromLatin1(language));
        model.toasts.clear();
        click("headerCopyLink");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
        EXPECT_EQ(model.toasts, QStringList{QString::fromUtf8(toast)});
    }
}

TEST_F(WindowViewsTest, StripShowsTheFiguresOnlyWhileRunningAndEncryptionOnlyWhenInForce) {
    const QStringList chips{"fpsChip", "bitrateChip", "sentChip", "encoderChip"};
    set("liveFps", 29.5);
    set("liveBitrateMbps", 0.25);
    set("totalSentMB", 0.5);
    set("e2eeActive", true);
    EXPECT_EQ(text("statusText"), QStringLiteral("Stopped"));
    for (const auto& chip : chips) {
        EXPECT_FALSE(shown(chip)) << chip.toStdString();
    }
    EXPECT_FALSE(shown("encryptionChip"));

    set("running", true);
    EXPECT_EQ(text("statusText"), QStringLiteral("Waiting for clients"));
    // Without clients the frame rate and bitrate read zero, although the model holds 29.5 and
    // 0.25. The amount sent is a total and stays: 0.5 MB × 1024 is 512 KB.
    EXPECT_EQ(text("fpsChip", "chipValue"), QStringLiteral("0 FPS"));
    EXPECT_EQ(text("bitrateChip", "chipValue"), QStringLiteral("0 kbps"));
    EXPECT_EQ(text("sentChip", "chipValue"), QStringLiteral("512 KB"));
    EXPECT_EQ(text("encoderChip", "chipValue"), QStringLiteral("H.264 HW"));
    EXPECT_FALSE(shown("encryptionChip"));

    set("connectedClientsCount", 2);
    EXPECT_EQ(text("statusText"), QStringLiteral("Live: 2 client"));
    // With clients the model's figures come through: 29.5 is rounded to 30, and 0.25 Mbps × 1000
    // is 250 kbps.
    EXPECT_EQ(text("fpsChip", "chipValue"), QStringLiteral("30 FPS"));
    EXPECT_EQ(text("bitrateChip", "chipValue"), QStringLiteral("250 kbps"));
    EXPECT_TRUE(shown("encryptionChip"));
    set("e2eeActive", false);
    EXPECT_FALSE(shown("encryptionChip"));

    set("currentLanguage", QStringLiteral("ru"));
    EXPECT_EQ(text("statusText"), QStringLiteral("В эфире: 2 клиент"));
    EXPECT_EQ(text("bitrateChip", "chipValue"), QStringLiteral("250 Кбит/с"));
}

TEST_F(WindowViewsTest, ControlBarStartsStopsAndActs) {
    const QString url = QStringLiteral("https://192.168.1.20:49393/");
    set("webAccessHttpsURL", url);
    set("status", QStringLiteral("Configure a password first"));
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER STOPPED"));
    EXPECT_EQ(text("statusLine"), QStringLiteral("Configure a password first"));
    EXPECT_EQ(text("startStopTitle"), QStringLiteral("Start Server"));
    EXPECT_FALSE(shown("disconnectAllButton"));
    EXPECT_TRUE(shown("networkButton"));
    // The link is already set, so it is the stopped server that hides this button.
    EXPECT_FALSE(shown("openWebButton"));

    click("startStopButton");
    EXPECT_EQ(model.calls, QStringList{"start"});
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER ONLINE"));
    EXPECT_EQ(text("startStopTitle"), QStringLiteral("Stop Server"));
    EXPECT_TRUE(shown("disconnectAllButton"));
    EXPECT_TRUE(shown("openWebButton"));
    // The actions from left to right.
    EXPECT_LT(item("disconnectAllButton")->mapToScene({}).x(), item("networkButton")->mapToScene({}).x());
    // mapToScene({}) gives an item's top left corner in coordinates common to the whole scene,
    // which makes buttons comparable even under different parents.
    EXPECT_LT(item("networkButton")->mapToScene({}).x(), item("openWebButton")->mapToScene({}).x());

    click("disconnectAllButton");
    click("networkButton");
    click("openWebButton");
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(url)});
    click("startStopButton");
    // Opening the web client goes to the link handler and leaves no entry among the model's calls.
    EXPECT_EQ(model.calls, (QStringList{"start", "disconnectAllClients emergency_disconnect",
                                        "refreshNetworkInterfaces loud", "stop"}));
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER STOPPED"));

    // Six-language button titles; the rest in English outside Russian.
    set("currentLanguage", QStringLiteral("de"));
    EXPECT_EQ(text("startStopTitle"), QStringLiteral("Server starten"));
    EXPECT_EQ(text("startStopSubtitle"), QStringLiteral("Start"));
    EXPECT_EQ(text("statusTitle"), QStringLiteral("SERVER STOPPED"));

    // A malformed address opens nothing; none hides the button.
    set("running", true);
    set("webAccessHttpsURL", QStringLiteral("https://exa mple/"));
    // The list still holds the link opened earlier. The space in the new address's host makes it
    // an invalid URL, but the text is not empty, so the button is there to be clicked.
    links.opened.clear();
    click("openWebButton");
    EXPECT_TRUE(links.opened.isEmpty());
    set("webAccessHttpsURL", QString());
    EXPECT_FALSE(shown("openWebButton"));
}

// In the narrowest window, with the longest (Russian) texts, every button stays whole inside the window.
TEST_F(WindowViewsTest, TheNarrowestWindowKeepsEveryButtonInside) {
    set("currentLanguage", QStringLiteral("ru"));
    set("running", true);
    set("status", QStringLiteral("Streaming to Firefox on Linux, 1920×1080 at 60 frames per second"));
    set("webAccessHttpsURL", QStringLiteral("https://192.168.1.20:49393/"));
    // The content is resized directly, so that the scene is 780 wide whatever the window around it
    // measures.
    window->content().resize(780, 640);
    render();
    for (const char* name :
         {"headerCopyLink", "startStopButton", "disconnectAllButton", "networkButton", "openWebButton"}) {
        auto* button = item(QString::fromLatin1(name));
        const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // The header lies beside the sidebar; the bar spans the window inside its padding of 20.
        EXPECT_GE(box.left(), QByteArray(name) == "headerCopyLink" ? 260 : 20) << name;
        // 780 less the padding of 20 is 760; the extra half pixel allows for fractional positions
        // in the layout.
        EXPECT_LE(box.right(), 780 - 20 + 0.5) << name;
        // Less than the implicit width would mean that the layout had squeezed the button below
        // what its content asks for.
        EXPECT_GE(button->width(), button->implicitWidth()) << name;
    }
    // The status text may give way to the buttons, but has to keep a readable width.
    EXPECT_GE(item("statusLine")->width(), 100);
}

TEST_F(WindowViewsTest, TheNetworkSymbolSpinsWhileDetecting) {
    auto* button = item("networkButton");
    auto* spin = button->findChild<QObject*>(QStringLiteral("networkSpin"));
    ASSERT_NE(spin, nullptr);
    EXPECT_FALSE(spin->property("running").toBool());
    set("isDetectingIP", true);
    EXPECT_TRUE(spin->property("running").toBool());
    set("isDetectingIP", false);
    EXPECT_FALSE(spin->property("running").toBool());
    // Ending the animation partway through a turn must not leave the symbol tilted.
    EXPECT_EQ(button->property("symbolRotation").toDouble(), 0);
}

// The focus ring shows after Tab moves focus to a row, goes with the next click even though a row keeps
// focus, and comes back with the next Tab.
TEST_F(WindowViewsTest, TheFocusRingShowsOnlyAfterKeyboardNavigation) {
    // The widget needs the keyboard focus before the QML can pass key events on to a row.
    window->activateWindow();
    window->content().setFocus();
    // Gives the first row, from the top of the sidebar, whose ring shows, or an empty string if
    // there is none.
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
    // Which row Tab reaches is left open; the rest of the test works from the one found here.
    const QString focused = ringShown();
    EXPECT_FALSE(focused.isEmpty());
    EXPECT_TRUE(item("row_" + focused)->findChild<QQuickItem*>(QStringLiteral("focusRing"))->opacity() == 1);

    // Other keys change nothing.
    for (auto key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        QTest::keyClick(&window->content(), key);
        render();
    }
    EXPECT_FALSE(ringShown().isEmpty());

    // The arrows move the ring between the rows.
    const QStringList order{"webAccess", "displays", "rendezvous", "security", "system"};
    // The step is chosen to stay within the list. From index 0, Down leads to 1; from a later row
    // Up leads one back, such as from "security" at 3 to "rendezvous" at 2. The opposite key must
    // then return to the starting row.
    const bool first = focused == order.first();
    QTest::keyClick(&window->content(), first ? Qt::Key_Down : Qt::Key_Up);
    render();
    EXPECT_EQ(ringShown(), order.at(order.indexOf(focused) + (first ? 1 : -1)));
    QTest::keyClick(&window->content(), first ? Qt::Key_Up : Qt::Key_Down);
    render();
    EXPECT_EQ(ringShown(), focused);

    click("row_displays");
    EXPECT_EQ(ringShown(), QString());
    EXPECT_EQ(item("row_displays")->findChild<QQuickItem*>(QStringLiteral("focusRing"))->opacity(), 0);

    QTest::keyClick(&window->content(), Qt::Key_Tab);
    render();
    EXPECT_FALSE(ringShown().isEmpty());
}

} // namespace
} // namespace orvant

#include "WindowViewsTests.moc"
