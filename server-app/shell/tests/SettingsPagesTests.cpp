/*
 * Exercises the settings pages for web access, displays, remote ID, security and permissions,
 * along with the text that describes a display's size. Tests change the model or the fake host, or
 * emit a control's signal by name, then render and read texts, visibility and enabled state from
 * the QML objects. Checks run both ways: a control must write the model, and the page must show
 * what the model holds. Steps within a test share one window and one model, so their order
 * matters. Link handlers are set for the process and have to be taken back after each test.
 */
#include "server-app/shell/DisplayFigures.h"
#include "server-app/shell/tests/QrDecoding.h"
#include "server-app/shell/tests/WindowOverModel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace orvant {
namespace {

// Receives the links the pages open, in place of the system's handlers.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by the name "open", so it must stay a slot known to the
    // meta-object system under exactly that name. That is also why the class needs Q_OBJECT and
    // the moc include at the end of the file.
    void open(const QUrl& url) { opened << url; }
};

// The whole window over the real application model (fake host and servers) and a real password manager;
// each test drives the model or a control and reads the pages back from their QML objects.
class SettingsPagesTest : public WindowOverModel {
protected:
    // The password and interfaces are set before open(), so the window and its model start with
    // them. The running server is asserted because the pages show their links only while it runs.
    void SetUp() override {
        savePassword();
        host.interfaces = {{"eth0", "Ethernet (eth0)", "192.168.1.20", true}, {"wlan0", "Wi-Fi (wlan0)", "10.0.0.7", false}};
        open();
        ASSERT_TRUE(model->running());
        for (const char* scheme : {"https", "vnc"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &links, "open");
        }
    }
    void TearDown() override {
        // The handlers are registered for the whole process and point at a member of this fixture,
        // so they are removed before that member is destroyed.
        for (const char* scheme : {"https", "vnc"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
        WindowOverModel::TearDown();
    }

    // Renders after switching, so that the new page's items have been updated before a test asks
    // for them.
    void show(const char* tab) {
        root->setProperty("selectedTab", QString::fromLatin1(tab));
        render();
    }
    // A wrong name is reported as a failure that names it. The null is still returned, and the
    // helpers below use the pointer directly.
    QObject* object(const char* name) const {
        auto* found = root->findChild<QObject*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) const { return object(name)->property("text").toString(); }
    // An item counts as visible only if its parents are too, so the tab that holds it must have
    // been selected first.
    bool shown(const char* name) const { return qobject_cast<QQuickItem*>(object(name))->isVisible(); }
    bool enabled(const char* name) const { return object(name)->property("enabled").toBool(); }
    // Emits the control's signal directly, without a mouse event. That works on a disabled or
    // hidden control as well, so tests check enabled() and shown() separately.
    void click(const char* name) const {
        QMetaObject::invokeMethod(object(name), "clicked");
        render();
    }
    // What typing does: the field's text changes and it reports an edit.
    void type(const char* name, const QString& typed) const {
        // Setting the text from code does not emit textEdited, which Qt keeps for edits by the
        // user, so the signal is sent by hand. There is no render here; a test that reads the page
        // afterwards renders first.
        object(name)->setProperty("text", typed);
        QMetaObject::invokeMethod(object(name), "textEdited");
    }
    void language(const char* code) {
        model->setCurrentLanguage(QString::fromLatin1(code));
        render();
    }
    QString clipboard() const { return QGuiApplication::clipboard()->text(); }

    OpenedLinks links;
};

TEST_F(SettingsPagesTest, WebAccessPageFollowsTheAddressModesAndDrivesTheModel) {
    show("webAccess");
    auto* menu = object("interfaceMenu");
    auto entry = [&](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    // Entry 0 is the automatic choice, and entries 2 and 3 are the two interfaces. Entry 1 is
    // passed over.
    auto checks = [&] {
        return QList<bool>{entry(0)->property("checked").toBool(), entry(2)->property("checked").toBool(),
                           entry(3)->property("checked").toBool()};
    };
    EXPECT_EQ(entry(2)->property("text").toString(), QStringLiteral("Ethernet (eth0): 192.168.1.20 (Primary)"));
    EXPECT_EQ(entry(3)->property("text").toString(), QStringLiteral("Wi-Fi (wlan0): 10.0.0.7"));

    struct Case {
        const char* step;
        std::function<void()> act;
        QString address, label;
        QList<bool> checked;
        bool purple, reset;
    };
    const Case cases[] = {
        {"automatic", [] {}, "192.168.1.20", "Auto (Ethernet (eth0))", {true, true, false}, false, false},
        {"pinned from the menu", [&] { QMetaObject::invokeMethod(entry(3), "triggered"); }, "10.0.0.7",
         "Wi-Fi (wlan0)", {false, false, true}, false, false},
        {"typed", [&] {
             // The editor starts from the address in use, and the typed text is trimmed before it
             // is applied: "  studio.lan " ends up as "studio.lan".
             click("editAddress");
             EXPECT_TRUE(shown("editingRow"));
             EXPECT_EQ(text("addressField"), QStringLiteral("10.0.0.7"));
             type("addressField", QStringLiteral("  studio.lan "));
             click("applyAddress");
         }, "studio.lan", "Manual", {false, false, false}, true, true},
        {"reset", [&] { click("resetAddress"); }, "192.168.1.20", "Auto (Ethernet (eth0))", {true, true, false},
         false, false},
    };
    for (const auto& step : cases) {
        step.act();
        // The address change is settled in the model before the page is drawn, so the checks below
        // see its final state.
        settle();
        render();
        EXPECT_FALSE(shown("editingRow")) << step.step;
        EXPECT_EQ(text("addressText"), step.address) << step.step;
        EXPECT_EQ(text("interfaceMenuButton"), step.label) << step.step;
        EXPECT_EQ(checks(), step.checked) << step.step;
        EXPECT_EQ(object("addressBadge")->property("accent").value<QColor>(),
                  QColor(step.purple ? "#AF52DE" : "#007AFF")) << step.step;
        EXPECT_EQ(shown("resetAddress"), step.reset) << step.step;
    }

    // A blank address applies nothing and keeps the editing row.
    click("editAddress");
    // Three spaces trim down to nothing, so the automatic address stays in use and the user can go
    // on typing.
    type("addressField", QStringLiteral("   "));
    click("applyAddress");
    EXPECT_TRUE(shown("editingRow"));
    EXPECT_FALSE(model->isCustomIP());
    click("autoAddress");
    settle();

    // The port's Apply follows the model's check of the typed port; reset applies the default.
    const auto inUse = QString::number(model->webHttpsPort());
    // A port can be applied if it is a plain number from 1024 to 65535 and differs from the one in
    // use. So 1023 and 65536 fail just outside the range, 84a3 fails on its letter, and the
    // current port fails as no change. The valid 1024 comes last because the click after the loop
    // applies whatever was typed last.
    for (const auto& [typed, applicable] : std::initializer_list<std::pair<QString, bool>>{
             {"1023", false}, {"65536", false}, {"84a3", false}, {inUse, false}, {"1024", true}}) {
        type("httpsPortField", typed);
        render();
        // The model takes the typed text as it is, even when it is no valid port. Only the button
        // shows the verdict.
        EXPECT_EQ(model->httpsPortString(), typed);
        EXPECT_EQ(enabled("applyPorts"), applicable) << typed.toStdString();
    }
    click("applyPorts");
    settle();
    EXPECT_EQ(model->webHttpsPort(), 1024);
    // Reset takes effect by itself, without a further click on Apply.
    click("resetPort");
    settle();
    EXPECT_EQ(model->webHttpsPort(), AppEditionConfig::global().defaultHttpsPort());
    EXPECT_EQ(object("httpsPortField")->property("placeholderText").toString(),
              QString::number(AppEditionConfig::global().defaultHttpsPort()));
    EXPECT_EQ(text("controlPort"), QString::number(AppEditionConfig::global().defaultControlPort()));

    // Links while running; the internet one only with connection by ID.
    EXPECT_TRUE(shown("links"));
    EXPECT_EQ(object("httpsLink")->property("url").toString(), model->webAccessHttpsURL());
    // Only the end of the link is compared: the device ID goes in as plain digits, not in the
    // formatted form that the copy button on the remote ID page hands out.
    EXPECT_TRUE(object("internetLink")->property("url").toString().endsWith(
        QStringLiteral("connect.html?id=") + QString::fromStdString(DeviceID::current().plainString())));
    // Turning off connection by ID removes the internet link alone, while stopping the server
    // hides the whole block of links.
    model->setAllowConnectByID(false);
    render();
    EXPECT_FALSE(shown("internetLink"));
    model->stop();
    render();
    EXPECT_FALSE(shown("links"));

    // The switch asks the model, and the blocks follow what it publishes.
    QMetaObject::invokeMethod(object("webAccessSwitch"), "flipped", Q_ARG(bool, false));
    render();
    EXPECT_FALSE(model->webAccessEnabled());
    EXPECT_FALSE(shown("addressBlock"));
    EXPECT_FALSE(shown("portsBlock"));
}

TEST_F(SettingsPagesTest, DisplaysPageAndSleepSectionShowAndWriteTheModel) {
    show("displays");
    struct Battery {
        BatteryStatus status;
        QString text;
        bool block;
    };
    // Without a battery the charge of 100 is left out and the machine is called a desktop. With
    // one, mains power shows the percentage, and an unknown source is worded as battery power.
    for (const auto& [status, shownText, block] : {
             Battery{{false, false, 100, PowerSourceType::acPower}, "AC Power (Desktop PC)", false},
             Battery{{true, true, 57, PowerSourceType::acPower}, "AC Power (57%, Charging)", true},
             Battery{{true, false, 57, PowerSourceType::acPower}, "AC Power (57%)", true},
             Battery{{true, false, 57, PowerSourceType::unknown}, "Battery Power: 57%", true},
         }) {
        host.battery = status;
        // Has the model take up the changed battery state of the fake host.
        model->syncPowerPolicy();
        render();
        EXPECT_EQ(text("powerSource"), shownText);
        EXPECT_EQ(shown("batteryBlock"), block) << shownText.toStdString();
    }

    // A tap anywhere on a policy row chooses it; the threshold steps only for its own policy, in 5s.
    struct Policy {
        const char* row;
        QString policy;
        bool stepper;
    };
    // A known threshold to begin with. It must read 20% under all three policies, since choosing a
    // policy changes only whether the stepper can be used.
    model->setBatteryThresholdPercent(20);
    for (const auto& [row, policy, stepper] : {Policy{"policy_keepAwake", "keepAwake", false},
                                                Policy{"policy_allowSleep", "allowSleep", false},
                                                Policy{"policy_threshold", "threshold", true}}) {
        click(row);
        EXPECT_EQ(model->batterySleepPolicy(), policy);
        EXPECT_EQ(enabled("thresholdStepper"), stepper) << row;
        EXPECT_EQ(text("thresholdText"), QStringLiteral("20%")) << row;
    }
    click("thresholdUp");
    EXPECT_EQ(model->batteryThresholdPercent(), 25);
    // Set on the model to reach the upper limit at once; from 25 it would take fifteen clicks. At
    // 100 the up button is disabled, and one step down gives 95.
    model->setBatteryThresholdPercent(100);
    render();
    EXPECT_EQ(text("thresholdText"), QStringLiteral("100%"));
    EXPECT_FALSE(enabled("thresholdUp"));
    click("thresholdDown");
    EXPECT_EQ(model->batteryThresholdPercent(), 95);

    // Each check box writes its property and shows what the model holds.
    struct Toggle {
        const char* name;
        std::function<bool()> value;
    };
    // The master switch sleepManage comes last because turning it off hides the details of the
    // sleep section.
    for (const auto& [name, value] : {
             Toggle{"mainScreen", [&] { return model->allowPhysicalFallback(); }},
             Toggle{"serverCursor", [&] { return model->captureServerCursor(); }},
             Toggle{"sleepMains", [&] { return model->preventSleepOnAC(); }},
             Toggle{"sleepDisplay", [&] { return model->preventDisplaySleepWhileRunning(); }},
             Toggle{"launchAtLogin", [&] { return model->autostartEnabled(); }},
             Toggle{"sleepManage", [&] { return model->preventSleepWhileRunning(); }},
         }) {
        // Comparing with the value before the click keeps the check independent of each property's
        // default.
        const bool before = value();
        click(name);
        EXPECT_EQ(value(), !before) << name;
        EXPECT_EQ(object(name)->property("on").toBool(), !before) << name;
    }
    // The master switch hides the details, which keep their values.
    EXPECT_FALSE(shown("sleepDetails"));

    type("serviceNameField", QStringLiteral("Studio Host"));
    // The name reaches the model with the edit itself; there is no button to confirm it.
    EXPECT_EQ(model->serviceName(), QStringLiteral("Studio Host"));

    // Nothing on this host serves Screen Sharing: no button for it, and the guide says none.
    EXPECT_FALSE(shown("openScreenSharing"));
    EXPECT_FALSE(shown("copyVnc"));
    EXPECT_TRUE(text("restartInfo").endsWith(
        QStringLiteral("• Direct local network login: none (nothing on this host serves Screen Sharing at vnc://%1:5900).")
            .arg(model->selectedIP())));
    // Compared with the function's own result, as the real figures depend on the screen the test
    // runs on.
    EXPECT_EQ(text("displayFigures"), mainDisplayFigures());
    EXPECT_FALSE(shown("nestedSessionNote"));

    // Six languages for the first rows, English or Russian for the rest.
    language("de");
    // German has its own text for the first row, but the cursor row falls back to English. Russian
    // covers both kinds.
    EXPECT_EQ(object("mainScreen")->property("title").toString(), QStringLiteral("Hauptbildschirm teilen (Desktop)"));
    EXPECT_EQ(object("serverCursor")->property("title").toString(), QStringLiteral("Capture Server Cursor in Stream"));
    language("ru");
    EXPECT_EQ(object("serverCursor")->property("title").toString(),
              QStringLiteral("Захват курсора сервера в видеопотоке"));
}

TEST(DisplayFiguresTest, SizesScaleAndFallbacks) {
    struct Case {
        int pixelWidth, pixelHeight;
        double pointWidth, pointHeight;
        const char* figures;
    };
    // The scale is pixel width over point width, rounded: 1500 / 1000 = 1.5 gives @2x and 1490 /
    // 1000 = 1.49 gives @1x. Point sizes are cut, not rounded, so 666.9 reads 666. Sizes that come
    // to nothing, such as a width of half a point, are replaced by a fixed default display.
    for (const auto& [pw, ph, w, h, figures] : {
             Case{2880, 1800, 1440, 900, "2880×1800 (1440×900 pt @2x Retina)"},
             Case{1920, 1080, 1920, 1080, "1920×1080 (1920×1080 pt @1x Retina)"},
             Case{1500, 1000, 1000, 666.9, "1500×1000 (1000×666 pt @2x Retina)"},
             Case{1490, 1000, 1000, 700, "1490×1000 (1000×700 pt @1x Retina)"},
             Case{0, 0, 0.5, 0, "2940×1912 (1470×956 pt @2x Retina)"},
         }) {
        EXPECT_EQ(displayFigures(pw, ph, w, h), QString::fromUtf8(figures));
    }
}

TEST_F(SettingsPagesTest, RemoteIdPageHandsOutLinksOnlyOnDemandAndManagesThePasswords) {
    show("rendezvous");
    const std::string device = std::to_string(TestRemoteAccess::deviceNumber);
    // The grant is whatever follows the last slash of a link.
    auto grantOf = [](const QString& link) { return link.section(QLatin1Char('/'), -1).toStdString(); };

    EXPECT_FALSE(shown("noRelayNotice"));
    // The QR panel opens with a newly minted one-click link, and its code reads back as exactly that link.
    EXPECT_FALSE(shown("qrPanel"));
    EXPECT_EQ(text("qrToggle"), QStringLiteral("Show QR Code for Mobile Access"));
    click("qrToggle");
    EXPECT_TRUE(shown("qrPanel"));
    EXPECT_EQ(text("qrToggle"), QStringLiteral("Hide QR Code"));
    const QString shownLink = object("qrCode")->property("text").toString();
    // The grab is asynchronous: the image arrives with the ready signal once a frame has been
    // rendered, so an event loop waits for it. Holding the result keeps it alive until then.
    auto grab = qobject_cast<QQuickItem*>(object("qrCode"))->grabToImage();
    ASSERT_TRUE(grab);
    QEventLoop wait;
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &wait, &QEventLoop::quit);
    render();
    wait.exec();
    EXPECT_EQ(decodeQrCode(grab->image()), shownLink);
    // Redraws mint nothing: a language change keeps the link.
    language("de");
    // Back to English, because the toasts and texts below are compared in it.
    language("en");
    EXPECT_EQ(object("qrCode")->property("text").toString(), shownLink);
    // 1-Click copies a link of its own; each is accepted once.
    click("copyOneClickLink");
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Secure 1-Click link copied (15m)"));
    const QString copied = clipboard();
    EXPECT_NE(copied, shownLink);
    for (const auto& link : {shownLink, copied}) {
        // The same call is made twice on purpose. The first check uses the grant up, so the second
        // must refuse it, for the link in the QR code as well as for the copied one.
        EXPECT_TRUE(passwords.grants.verifyGrant(grantOf(link), device).isValid()) << link.toStdString();
        EXPECT_FALSE(passwords.grants.verifyGrant(grantOf(link), device).isValid()) << link.toStdString();
    }
    click("qrToggle");
    EXPECT_FALSE(shown("qrPanel"));
    // Opening the panel again must give a new link, as the one shown before has been used.
    click("qrToggle");
    EXPECT_NE(object("qrCode")->property("text").toString(), shownLink);

    // Three wrong passwords lock out: the banner and the row count down; Reset ends it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        (void)passwords.store.verifyPassword("wrong-one");
    }
    // The wrong passwords went straight to the store, so the work queued for the main thread has
    // to run before the page can show the lockout.
    passwords.main.drain();
    render();
    EXPECT_TRUE(shown("lockoutBanner"));
    // Read from the password manager instead of written as a number, because the remaining time
    // counts down.
    const int seconds = passwords.passwords->lockoutRemainingSeconds().value();
    EXPECT_EQ(text("lockoutBannerText"), QStringLiteral("Brute-force lockout active! Retry in %1s.").arg(seconds));
    EXPECT_EQ(text("lockoutRowText"),
              QStringLiteral("Access temporarily limited due to failed attempts (%1s)").arg(seconds));
    click("resetLockout");
    EXPECT_FALSE(shown("lockoutBanner"));
    EXPECT_FALSE(shown("lockoutRow"));
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Lockout reset"));

    // The temporary password: shown, regenerated, copied.
    const QString before = text("temporaryPassword");
    EXPECT_EQ(before, QString::fromStdString(passwords.passwords->currentTemporaryPassword().value()));
    click("regeneratePassword");
    EXPECT_NE(text("temporaryPassword"), before);
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Password regenerated & lockout reset"));
    click("copyTemporaryPassword");
    EXPECT_EQ(clipboard(), text("temporaryPassword"));
    click("copyDeviceId");
    EXPECT_EQ(clipboard(), QString::fromStdString(DeviceID::current().formatted()));
    // With rotation switched off, the disconnect below must hand that choice on to the host, whose
    // latest recorded entry is then false.
    click("rotateOnDisconnect");
    EXPECT_FALSE(passwords.passwords->rotateOnDisconnect().value());
    click("disconnectAll");
    EXPECT_EQ(host.temporaryPasswordRotations.back(), false);

    // The unattended password dialog: blank input stores nothing; a password is stored trimmed; the trash
    // button clears it.
    struct Dialog {
        QString typed;
        bool stored;
        QString toast, button;
    };
    // Clears the last toast. Otherwise the blank case, which expects no toast, would find the one
    // from an earlier click.
    model->showToast(QString());
    // The blank input goes first, while no password is stored, so the button must still say
    // "Configure..." and the clear button must stay hidden.
    for (const auto& [typed, stored, toast, button] : {
             Dialog{" \n\t ", false, "", "Configure..."},
             Dialog{"  unattended-1 ", true, "Permanent password saved", "Change Password..."},
         }) {
        click("configureUnattended");
        // A popup counts as opened only once its enter transition is over, so being visible is
        // accepted too.
        EXPECT_TRUE(object("unattendedDialog")->property("opened").toBool() ||
                    object("unattendedDialog")->property("visible").toBool());
        type("unattendedPasswordField", typed);
        click("unattendedSave");
        // The field is emptied whether or not something was stored, so a typed password does not
        // remain in the dialog.
        EXPECT_EQ(text("unattendedPasswordField"), QString()) << "the typed text stays in the field";
        EXPECT_EQ(passwords.passwords->hasUnattendedPasswordSet(), stored);
        EXPECT_EQ(model->toastMessage(), toast);
        EXPECT_EQ(text("configureUnattended"), button);
        EXPECT_EQ(shown("clearUnattended"), stored);
    }
    EXPECT_TRUE(passwords.store.verifyPassword("unattended-1").isSuccess());
    click("clearUnattended");
    EXPECT_FALSE(passwords.passwords->hasUnattendedPasswordSet());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Permanent password cleared"));

    // Connection by ID off: the notice instead of the sections; Enable turns it back on.
    QMetaObject::invokeMethod(object("connectByIdSwitch"), "flipped", Q_ARG(bool, false));
    render();
    EXPECT_FALSE(model->allowConnectByID());
    EXPECT_TRUE(shown("disabledNotice"));
    EXPECT_FALSE(shown("sections"));
    EXPECT_EQ(object("rendezvousHeader")->property("subtitle").toString(),
              QStringLiteral("Disabled (Relay servers disconnected)"));
    // No manual render is needed before the check below, since click() renders after sending the
    // signal.
    click("enableConnectById");
    EXPECT_TRUE(model->allowConnectByID());
    EXPECT_TRUE(shown("sections"));
}

class SettingsPagesWithoutRelayTest : public SettingsPagesTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which builds the window and its model from the state of
        // the fake host.
        host.relayConfigured = false;
        SettingsPagesTest::SetUp();
    }
};

TEST_F(SettingsPagesWithoutRelayTest, RemoteIdPageSaysNoRelayIsConfiguredInEachLanguage) {
    show("rendezvous");
    EXPECT_FALSE(model->isRelayConfigured());
    EXPECT_TRUE(shown("noRelayNotice"));
    EXPECT_TRUE(text("noRelayText").startsWith(QStringLiteral("No relay configured for this host"))) << text("noRelayText").toStdString();
    // The notice is already on screen, so this also shows that its text changes with the language
    // while the page is open.
    language("ru");
    EXPECT_TRUE(text("noRelayText").startsWith(QStringLiteral("Для этого хоста не настроен релей-сервер")))
        << text("noRelayText").toStdString();
}

TEST_F(SettingsPagesTest, SecurityPageNeverShowsASavedPasswordAndWipesATypedOne) {
    show("security");
    // SetUp saved this password. The page reports that it exists but leaves the field empty, shows
    // no preview and offers nothing to copy.
    EXPECT_TRUE(model->passwordConfigured());
    EXPECT_EQ(text("passwordStatus"), QStringLiteral("Password configured"));
    EXPECT_EQ(text("passwordField"), QString());
    EXPECT_FALSE(shown("passwordPreview"));
    EXPECT_FALSE(enabled("copyPassword"));

    struct Case {
        QString typed;
        bool showing;
        QString preview;
    };
    // A hidden password is previewed as dots, five for "abcde" but fewer than twenty for the
    // twenty letters, so the preview does not give away the length of a long one. Showing it
    // replaces the dots with the full text.
    for (const auto& [typed, showing, preview] : {
             Case{"abcde", false, "•••••"},
             Case{"abcdefghijklmnopqrst", false, "••••••••••••"},
             Case{"abcdefghijklmnopqrst", true, "abcdefghijklmnopqrst"},
         }) {
        type("passwordField", typed);
        // The eye button flips the state, so it is clicked only when the wanted state is not yet
        // in place.
        if (model->isShowingPassword() != showing) {
            click("eyeButton");
        }
        render();
        EXPECT_EQ(model->password(), typed);
        EXPECT_EQ(text("passwordPreview"), preview);
        EXPECT_EQ(object("passwordField")->property("echoMode").toInt(), showing ? 0 : 2) << "Normal or Password";
        EXPECT_TRUE(enabled("copyPassword"));
    }
    // Saves the twenty letters from the last case. The typed text must then be gone from the
    // model, the field and the preview, while the checker accepts the new password.
    click("savePassword");
    settle();
    render();
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Password saved and activated!"));
    EXPECT_EQ(model->password(), QString());
    EXPECT_EQ(text("passwordField"), QString());
    EXPECT_FALSE(shown("passwordPreview"));
    EXPECT_TRUE(checker->check("abcdefghijklmnopqrst").success);

    EXPECT_EQ(text("tlsStatus"), model->tlsKeyAccessStatus());
    // An empty fingerprint would make the clipboard comparison below meaningless, so the test
    // stops here without one.
    ASSERT_FALSE(model->certificateFingerprint().isEmpty());
    EXPECT_TRUE(shown("fingerprintBlock"));
    click("copyFingerprint");
    EXPECT_EQ(clipboard(), model->certificateFingerprint());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("SHA-256 fingerprint copied!"));
    language("ru");
    // A toast keeps the language it was made in. Switching to Russian leaves the English text in
    // place, and only the next click brings a Russian one.
    EXPECT_EQ(model->toastMessage(), QStringLiteral("SHA-256 fingerprint copied!"));
    click("copyFingerprint");
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Отпечаток SHA-256 скопирован!"));
}

TEST_F(SettingsPagesTest, PermissionsPageShowsEachPermissionAndRequestsOnlyTheMissingOne) {
    show("system");
    struct Case {
        DisplayPermissions permissions;
        const char* language;
        QString accessibility, screen;
        bool accessibilityRequest, screenRequest;
    };
    for (const auto& [permissions, code, accessibility, screen, accessibilityRequest, screenRequest] : {
             Case{{true, true}, "en", "Granted", "Granted", false, false},
             Case{{true, false}, "en", "Granted", "Not granted", false, true},
             Case{{false, false}, "de", "Nicht erteilt", "Nicht erteilt", true, true},
         }) {
        // The fake host changes first, and the refresh then has the model read it again.
        host.permissions = permissions;
        model->refreshPermissionsAndHealth();
        settle();
        language(code);
        auto* rows = root->findChild<QObject*>(QStringLiteral("accessibilityRow"));
        auto* screenRow = root->findChild<QObject*>(QStringLiteral("screenRecordingRow"));
        // Both rows hold children with the same object names, so the lookup starts from the row
        // and not from the root.
        auto badge = [](QObject* row) {
            return row->findChild<QObject*>(QStringLiteral("permissionBadge"))->property("text").toString();
        };
        auto request = [](QObject* row) {
            return qobject_cast<QQuickItem*>(row->findChild<QObject*>(QStringLiteral("requestPermission")));
        };
        EXPECT_EQ(badge(rows), accessibility);
        EXPECT_EQ(badge(screenRow), screen);
        EXPECT_EQ(request(rows)->isVisible(), accessibilityRequest);
        EXPECT_EQ(request(screenRow)->isVisible(), screenRequest);
        if (screenRequest) {
            // Counted just before the click, so the comparison shows that one request makes the
            // host's permissions be read exactly once more.
            const int reads = host.permissionReads;
            QMetaObject::invokeMethod(request(screenRow), "clicked");
            settle();
            EXPECT_EQ(host.permissionReads, reads + 1);
        }
    }
    // Only the start is compared: "v", the version and an opening bracket. What stands inside the
    // bracket is left open.
    EXPECT_TRUE(text("versionLine").startsWith(QStringLiteral("v") + ServerAppModel::appVersion() + QStringLiteral(" (")));
    language("zh");
    // Looked up again from the row, because the request helper above exists only inside the loop.
    auto* request = root->findChild<QObject*>(QStringLiteral("screenRecordingRow"))
                        ->findChild<QObject*>(QStringLiteral("requestPermission"));
    EXPECT_EQ(request->property("text").toString(), QStringLiteral("设置"));
}

} // namespace
} // namespace orvant

#include "SettingsPagesTests.moc"
