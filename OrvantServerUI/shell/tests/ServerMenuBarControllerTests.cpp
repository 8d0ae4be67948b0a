/*
 * Drives the tray menu and status icon from a model that the tests fill by hand, and checks menu
 * texts, tooltips, check marks and the calls that reach the model. A controller test sets fields
 * of ShellTestModel, builds a fresh controller through the fixture, usually opens its menu without
 * showing it, and then reads or triggers actions found by their text. The restart delay runs on a
 * manual scheduler, so time moves when a test advances it. A separate test at the end samples
 * pixels of the drawn icon.
 */
#include "OrvantServerUI/shell/ServerMenuBarController.h"
#include "OrvantServerUI/shell/StatusIcon.h"
#include "OrvantServerUI/shell/tests/ShellTestModel.h"
#include "OrvantServerUI/testing/ManualModelScheduler.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace orvant {
namespace {

using namespace std::chrono_literals;

QVariantMap interface(const char* id, const char* name, const char* address, bool primary) {
    return {{"id", id}, {"displayName", name}, {"ipAddress", address}, {"isPrimary", primary}};
}

class ServerMenuBarControllerTest : public ::testing::Test {
protected:
    // Builds a new controller and drops the previous one, so menu items taken from an earlier call
    // must not be used afterwards. The model and the scheduler carry over, with the state and
    // calls they have gathered.
    ServerMenuBarController& controller(LicensingEdition edition) {
        tray = std::make_unique<ServerMenuBarController>(ShellModel(model), edition, scheduler, nullptr);
        return *tray;
    }

    // The opened menu's items, as the user reads them.
    QList<QAction*> open(LicensingEdition edition) {
        auto& made = controller(edition);
        // Emitted by hand, the signal tells the controller that its menu is opening without
        // putting a popup on the screen.
        emit made.menu().aboutToShow();
        return made.menu().actions();
    }

    // Compares the whole text, emoji included, and looks through the given list alone, not into
    // submenus. Gives null when nothing matches, which some tests expect.
    static QAction* find(const QList<QAction*>& actions, const QString& text) {
        for (auto* action : actions) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // Opens a fresh menu on every call. A missing title or an item without a submenu gives an
    // empty list, so a comparison with expected entries fails instead of dereferencing null.
    QList<QAction*> submenu(LicensingEdition edition, const QString& title) {
        auto* item = find(open(edition), title);
        return item && item->menu() ? item->menu()->actions() : QList<QAction*>{};
    }

    // Declared before the controller, so that the controller, which is built on both, is destroyed
    // first.
    ShellTestModel model;
    ManualModelScheduler scheduler;
    std::unique_ptr<ServerMenuBarController> tray;
};

TEST_F(ServerMenuBarControllerTest, StoppedRuMenuOffersStartAndRestartOnly) {
    model.selectedIP = QStringLiteral("192.168.1.20");
    // A link is set so that the disabled web client items below reflect the stopped server and not
    // a missing address.
    model.webAccessHttpsURL = QStringLiteral("https://192.168.1.20:49393/");
    auto items = open(LicensingEdition::ru);
    // Guards the indexing below, which would read past the end of a shorter list.
    ASSERT_GE(items.size(), 8);
    QStringList firstBlock;
    for (int index = 0; index < 8; ++index) {
        firstBlock << (items[index]->isSeparator() ? QStringLiteral("—") : items[index]->text());
    }
    EXPECT_EQ(firstBlock, (QStringList{"🇷🇺 Orvant Сервер RU • Остановлен ⚪️", "   IP: 192.168.1.20 • HTTPS: 49393",
                                       "—", "🖥 Открыть окно сервера", "—", "▶ Запустить сервер",
                                       "🔄 Перезапустить сервер", "—"}));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_EQ(find(items, QStringLiteral("🔴 Отключить всех клиентов")), nullptr);
    EXPECT_FALSE(find(items, QStringLiteral("🌐 Открыть веб-клиент в браузере"))->isEnabled());
    EXPECT_FALSE(find(items, QStringLiteral("📋 Скопировать ссылку на веб-клиент"))->isEnabled());
    EXPECT_EQ(items.last()->text(), QStringLiteral("🚪 Завершить Orvant Сервер RU"));
}

TEST_F(ServerMenuBarControllerTest, HeaderAndTooltipCarryClientFiguresOnlyWhenThereAreClients) {
    struct Case {
        bool running;
        int clients;
        QString header, tooltip;
    };
    for (const auto& [running, clients, header, tooltip] : {
             Case{true, 3, "🌐 Orvant Server (Global) • Running 🟢 • 3 client(s) (2.3 Mbps)",
                  "Orvant Server (Global): Running 🟢 • 3 client(s) (2.3 Mbps) (10.1.2.3:49393)"},
             Case{true, 0, "🌐 Orvant Server (Global) • Running 🟢",
                  "Orvant Server (Global): Running 🟢 (10.1.2.3:49393)"},
             // The tooltip counts clients still reported after a stop; the header does not.
             Case{false, 3, "🌐 Orvant Server (Global) • Stopped ⚪️",
                  "Orvant Server (Global): Stopped ⚪️ • 3 client(s) (2.3 Mbps) (10.1.2.3:49393)"},
         }) {
        // Written before open() builds the controller that reads them, so no change signal is
        // needed. The bitrate is shown to one decimal: 2.34 becomes 2.3.
        model.running = running;
        model.connectedClientsCount = clients;
        model.liveBitrateMbps = 2.34;
        model.selectedIP = QStringLiteral("10.1.2.3");
        auto items = open(LicensingEdition::global);
        EXPECT_EQ(items.first()->text(), header);
        EXPECT_EQ(tray->statusItem().toolTip(), tooltip);
    }
}

TEST_F(ServerMenuBarControllerTest, TooltipFollowsTheModel) {
    auto& made = controller(LicensingEdition::global);
    // Plain assignments, which signal nothing. The single signal below must make the controller
    // read the other figures again too: the tooltip also gains the running state and the bitrate,
    // 3.44 shown as 3.4.
    model.running = true;
    model.connectedClientsCount = 2;
    model.liveBitrateMbps = 3.44;
    emit model.connectedClientsCountChanged();
    EXPECT_EQ(made.statusItem().toolTip(),
              QStringLiteral("Orvant Server (Global): Running 🟢 • 2 client(s) (3.4 Mbps) (127.0.0.1:49393)"));
}

TEST_F(ServerMenuBarControllerTest, RunningMenuStopsAndDisconnects) {
    model.running = true;
    auto items = open(LicensingEdition::global);
    find(items, QStringLiteral("Disconnect All Clients"))->trigger();
    find(items, QStringLiteral("Stop Server"))->trigger();
    EXPECT_EQ(model.calls, (QStringList{"disconnectAllClients emergency_disconnect", "stop"}));
    EXPECT_EQ(tray->statusItem().toolTip(), QStringLiteral("Orvant Server (Global): Stopped ⚪️ (127.0.0.1:49393)"));
}

TEST_F(ServerMenuBarControllerTest, RestartWhileStoppedStartsHalfASecondLater) {
    auto items = open(LicensingEdition::global);
    // Restart calls stop even when the server is already stopped, and leaves the start with the
    // scheduler. At 499 ms nothing more has happened; one further millisecond completes the 500.
    find(items, QStringLiteral("Restart Server"))->trigger();
    EXPECT_EQ(model.calls, QStringList{"stop"});
    scheduler.advance(499ms);
    EXPECT_EQ(model.calls, QStringList{"stop"});
    scheduler.advance(1ms);
    EXPECT_EQ(model.calls, (QStringList{"stop", "start"}));
    EXPECT_TRUE(tray->statusItem().toolTip().contains(QStringLiteral("Running 🟢")));

    // A controller gone before the delay is over starts nothing.
    items = open(LicensingEdition::global);
    // The model is running by now and keeps its list of calls, so this restart adds one more
    // "stop" after the earlier pair.
    find(items, QStringLiteral("Restart Server"))->trigger();
    tray.reset();
    scheduler.advance(1s);
    EXPECT_EQ(model.calls, (QStringList{"stop", "start", "stop"}));
}

// Checks which entries of the address submenu are marked and what choosing one asks of the model.
// Automatic mode marks two entries, the automatic line and the interface in use; a custom address
// marks its own line alone, even with an interface stored.
TEST_F(ServerMenuBarControllerTest, InterfaceCheckMarks) {
    model.availableInterfaces = {interface("eth0", "Ethernet", "192.168.1.20", true),
                                 interface("wlan0", "Wi-Fi", "10.0.0.5", false)};
    const QString title = QStringLiteral("Network Interface (IP)");
    struct Case {
        const char* what;
        bool custom;
        QString customIP, selectedId, pinnedId;
        QStringList checked;
    };
    // As the model has them: selectedInterfaceId names the interface in use, automatic mode included;
    // pinnedInterfaceId is the stored choice.
    for (const auto& [what, custom, customIP, selectedId, pinnedId, checked] : {
             Case{"automatic", false, "", "eth0", "", {"⚡ Auto (Primary LAN)", "Ethernet: 192.168.1.20 [Primary]"}},
             Case{"custom", true, "203.0.113.7", "eth0", "", {"Custom: 203.0.113.7"}},
             Case{"custom with a stored interface", true, "203.0.113.7", "wlan0", "wlan0", {"Custom: 203.0.113.7"}},
             Case{"chosen", false, "", "wlan0", "wlan0", {"Wi-Fi: 10.0.0.5"}},
         }) {
        model.isCustomIP = custom;
        model.customIP = customIP;
        model.selectedInterfaceId = selectedId;
        model.pinnedInterfaceId = pinnedId;
        QStringList marked;
        for (auto* action : submenu(LicensingEdition::global, title)) {
            if (action->isChecked()) {
                marked << action->text();
            }
        }
        EXPECT_EQ(marked, checked) << what;
    }
    model.isCustomIP = true;
    model.customIP = QStringLiteral("203.0.113.7");
    auto* customLine = find(submenu(LicensingEdition::global, title), QStringLiteral("Custom: 203.0.113.7"));
    ASSERT_NE(customLine, nullptr);
    EXPECT_FALSE(customLine->isEnabled());

    // Each item is looked up anew, since submenu() replaces the controller. The model receives the
    // zero-based position in availableInterfaces, so "Wi-Fi", second in the list, is recorded as
    // "selectInterface 1".
    find(submenu(LicensingEdition::global, title), QStringLiteral("Wi-Fi: 10.0.0.5"))->trigger();
    find(submenu(LicensingEdition::global, title), QStringLiteral("⚡ Auto (Primary LAN)"))->trigger();
    EXPECT_EQ(model.calls, (QStringList{"selectInterface 1", "resetToAutoIP"}));
}

TEST_F(ServerMenuBarControllerTest, LanguagesOfTheEditionWithTheCurrentOneMarked) {
    model.currentLanguage = QStringLiteral("de");
    QStringList global;
    QString marked;
    for (auto* action : submenu(LicensingEdition::global, QStringLiteral("🌍 Language"))) {
        global << action->text();
        if (action->isChecked()) {
            marked = action->text();
        }
    }
    EXPECT_EQ(global, (QStringList{"English 🇬🇧", "Deutsch 🇩🇪", "Español 🇪🇸", "Français 🇫🇷", "中文 🇨🇳"}));
    EXPECT_EQ(marked, QStringLiteral("Deutsch 🇩🇪"));
    // Choosing a language writes the currentLanguage property itself, so the result is read from
    // the field and not from the recorded calls.
    find(submenu(LicensingEdition::global, QStringLiteral("🌍 Language")), QStringLiteral("Français 🇫🇷"))->trigger();
    EXPECT_EQ(model.currentLanguage, QStringLiteral("fr"));

    model.currentLanguage = QStringLiteral("ru");
    auto ru = submenu(LicensingEdition::ru, QStringLiteral("🌍 Язык"));
    ASSERT_EQ(ru.size(), 1);
    EXPECT_EQ(ru[0]->text(), QStringLiteral("Русский 🇷🇺"));
    EXPECT_TRUE(ru[0]->isChecked());
}

// captureServerCursor starts out false, so the first trigger turns it on and the second turns it
// off again. The toast is English under French and Russian under Russian, while the menu texts
// stay English in both, as the edition is the global one. Switching connection by ID adds no
// toast.
TEST_F(ServerMenuBarControllerTest, SwitchesWriteTheModelAndToastInTheInterfaceLanguage) {
    model.currentLanguage = QStringLiteral("fr");
    find(open(LicensingEdition::global), QStringLiteral("Capture Server Cursor in Stream"))->trigger();
    model.currentLanguage = QStringLiteral("ru");
    find(open(LicensingEdition::global), QStringLiteral("Capture Server Cursor in Stream"))->trigger();
    find(open(LicensingEdition::global), QStringLiteral("🆔 Allow Connection by ID (Internet)"))->trigger();
    EXPECT_FALSE(model.captureServerCursor);
    EXPECT_FALSE(model.allowConnectByID);
    EXPECT_EQ(model.toasts,
              (QStringList{"Server cursor streaming: Enabled", "Захват курсора сервера: Отключен"}));
    auto* password = find(submenu(LicensingEdition::global, QStringLiteral("Security & Password")),
                          QStringLiteral("Copy Connection Password"));
    EXPECT_EQ(password, nullptr);
}

TEST(StatusIconTest, DotShowsTheStateAndSymbolThePanel) {
    struct Case {
        bool running, dark;
        QColor dot, symbolEdge;
    };
    // The dot's centre and a point on the left edge of the symbol, at 2 pixels per unit.
    for (const auto& [running, dark, dot, symbolEdge] : {
             Case{true, true, QColor(0x34, 0xC7, 0x59), QColor(Qt::white)},
             Case{false, false, QColor(0x8E, 0x8E, 0x93), QColor::fromRgbF(0.15, 0.15, 0.15)},
         }) {
        // At 2 pixels per unit the 52 by 36 image is an icon of 26 by 18 units. Comparing rgb()
        // leaves the pixels' transparency out.
        auto image = drawStatusIcon(LicensingEdition::ru, running, dark, 2).toImage();
        EXPECT_EQ(image.size(), QSize(52, 36));
        EXPECT_EQ(image.pixelColor(5, 5).rgb(), dot.rgb());
        EXPECT_EQ(image.pixelColor(3, 16).rgb(), symbolEdge.rgb());
    }
}

} // namespace
} // namespace orvant
