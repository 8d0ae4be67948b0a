/*
 * Tests the tray menu, its tooltip and the drawn status icon. The fixture starts a model over fake
 * servers, and a helper puts a fresh controller on it and emits the menu's aboutToShow, after
 * which tests pick items by their visible text and trigger them. The effects are read from the
 * model, the fake servers or the tooltip. Delays run on the fixture's scheduler, so a test moves
 * time forward by hand.
 */
#include "server-app/model/testing/ModelFixture.h"
#include "server-app/shell/ServerMenuBarController.h"
#include "server-app/shell/StatusIcon.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvant {
namespace {

using namespace std::chrono_literals;

// The tray item over the real application model, with a saved password and two interfaces.
class ServerMenuBarControllerTest : public ModelFixture {
protected:
    void SetUp() override {
        savePassword();
        host.interfaces = {{"eth0", "Ethernet", "192.168.1.20", true}, {"wlan0", "Wi-Fi", "10.0.0.5", false}};
        makeModel();
        settle();
        ASSERT_TRUE(model->running());
    }
    // Drops the controller while the model and scheduler it was given still exist.
    void TearDown() override { tray.reset(); }

    // Replaces the controller of an earlier call. Actions taken from the earlier menu must not be
    // used after that, because the controller they came from is destroyed here.
    ServerMenuBarController& controller(LicensingEdition edition) {
        tray = std::make_unique<ServerMenuBarController>(ShellModel(*model), edition, scheduler, nullptr);
        return *tray;
    }

    // The opened menu's items, as the user reads them.
    QList<QAction*> open(LicensingEdition edition) {
        // Emitting aboutToShow stands in for a real popup, so whatever the menu does on that
        // signal has happened before its actions are read, with nothing on screen.
        auto& made = controller(edition);
        emit made.menu().aboutToShow();
        return made.menu().actions();
    }

    // Matches the whole text, emoji included, and gives null when there is no such item. Tests use
    // the null to show that an item is absent, not just disabled.
    static QAction* find(const QList<QAction*>& actions, const QString& text) {
        for (auto* action : actions) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // A missing title and an item without a submenu both give an empty list. Each call goes
    // through open(), so it also makes a new controller that reads the model as it is now.
    QList<QAction*> submenu(LicensingEdition edition, const QString& title) {
        auto* item = find(open(edition), title);
        return item && item->menu() ? item->menu()->actions() : QList<QAction*>{};
    }

    // Where the tooltip says the server is.
    QString address() const { return QStringLiteral("%1:%2").arg(model->selectedIP()).arg(model->webHttpsPort()); }

    std::unique_ptr<ServerMenuBarController> tray;
};

TEST_F(ServerMenuBarControllerTest, StoppedRuMenuOffersStartAndRestartOnly) {
    // Replaces the model made in SetUp with one of the ru edition. The fake host keeps its
    // interfaces, so the address line still shows 192.168.1.20.
    makeModel(AppEditionConfig::ru());
    settle();
    model->setCurrentLanguage(QStringLiteral("ru"));
    model->stop();
    auto items = open(LicensingEdition::ru);
    // This has to be an assertion that ends the test, since the loop below indexes eight items.
    ASSERT_GE(items.size(), 8);
    QStringList firstBlock;
    for (int index = 0; index < 8; ++index) {
        // A separator has no text to compare, so it is written as a dash and the expected list
        // shows the grouping of the menu as well.
        firstBlock << (items[index]->isSeparator() ? QStringLiteral("—") : items[index]->text());
    }
    EXPECT_EQ(firstBlock, (QStringList{"🇷🇺 Orvant Сервер RU • Остановлен ⚪️",
                                       QStringLiteral("   IP: 192.168.1.20 • HTTPS: %1").arg(model->webHttpsPort()),
                                       "—", "🖥 Открыть окно сервера", "—", "▶ Запустить сервер",
                                       "🔄 Перезапустить сервер", "—"}));
    // The state and address lines only inform, so neither can be chosen.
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
                  "Orvant Server (Global): Running 🟢 • 3 client(s) (2.3 Mbps) (%1)"},
             Case{true, 0, "🌐 Orvant Server (Global) • Running 🟢", "Orvant Server (Global): Running 🟢 (%1)"},
             // A stop ends the clients' figures too.
             Case{false, 0, "🌐 Orvant Server (Global) • Stopped ⚪️", "Orvant Server (Global): Stopped ⚪️ (%1)"},
         }) {
        // Both running cases report the same traffic: 292,500 bytes in one second are 2,340,000
        // bits, shown as 2.3 Mbps. With no clients the figure must be left out even though traffic
        // was reported.
        if (running) {
            model->start();
            settle();
            // 2.34 Mbit/s.
            browserTraffic(clients, false, std::chrono::seconds(1), 30, 292'500);
        } else {
            model->stop();
        }
        auto items = open(LicensingEdition::global);
        EXPECT_EQ(items.first()->text(), header);
        // The %1 in the expected tooltip is filled in here and not in the table, because the
        // address comes from the model.
        EXPECT_EQ(tray->statusItem().toolTip(), tooltip.arg(address()));
    }
}

TEST_F(ServerMenuBarControllerTest, TooltipFollowsTheModel) {
    // One controller is kept for the whole test and its menu is not opened, so the tooltip can
    // change only by following the model.
    auto& made = controller(LicensingEdition::global);
    // 3.44 Mbit/s.
    browserTraffic(2, false, std::chrono::seconds(1), 30, 430'000);
    EXPECT_EQ(made.statusItem().toolTip(),
              QStringLiteral("Orvant Server (Global): Running 🟢 • 2 client(s) (3.4 Mbps) (%1)").arg(address()));
    // The client count stays at 2 while 125,000 bytes a second make exactly 1.0 Mbps. A tooltip
    // refreshed only when the count changes would still say 3.4.
    browserTraffic(2, false, std::chrono::seconds(1), 30, 125'000);
    EXPECT_TRUE(made.statusItem().toolTip().contains(QStringLiteral("(1.0 Mbps)"))) << "the bitrate alone changed";
    // The first call only fills in the typed port; applyWebPorts() puts it to use, and the tooltip
    // then ends in it.
    model->setHttpsPortString(QStringLiteral("1024"));
    model->applyWebPorts();
    EXPECT_TRUE(made.statusItem().toolTip().endsWith(QStringLiteral(":1024)")));
}

TEST_F(ServerMenuBarControllerTest, RunningMenuStopsAndDisconnects) {
    // The list serves both triggers, as no other controller is made in between. Disconnecting must
    // leave the server running, otherwise the stop below would prove nothing.
    auto items = open(LicensingEdition::global);
    find(items, QStringLiteral("Disconnect All Clients"))->trigger();
    EXPECT_EQ(servers.lastWeb()->disconnects, std::vector<std::string>{"emergency_disconnect"});
    EXPECT_TRUE(model->running());
    find(items, QStringLiteral("Stop Server"))->trigger();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(tray->statusItem().toolTip(), QStringLiteral("Orvant Server (Global): Stopped ⚪️ (%1)").arg(address()));
}

TEST_F(ServerMenuBarControllerTest, RestartWhileStoppedStartsHalfASecondLater) {
    model->stop();
    // Counted after the stop, so one more entry at the end means that the restart made a single
    // new native server.
    const auto natives = servers.natives.size();
    auto items = open(LicensingEdition::global);
    find(items, QStringLiteral("Restart Server"))->trigger();
    EXPECT_FALSE(model->running());
    // 499 ms and then 1 ms pin the delay to exactly 500 ms: nothing may start before the last
    // millisecond.
    scheduler.advance(499ms);
    EXPECT_FALSE(model->running());
    scheduler.advance(1ms);
    settle();
    EXPECT_TRUE(model->running());
    EXPECT_EQ(servers.natives.size(), natives + 1);
    EXPECT_TRUE(tray->statusItem().toolTip().contains(QStringLiteral("Running 🟢")));

    // A controller gone before the delay is over starts nothing.
    items = open(LicensingEdition::global);
    // This time the server is running, so the trigger stops it at once and leaves the delayed
    // start pending.
    find(items, QStringLiteral("Restart Server"))->trigger();
    EXPECT_FALSE(model->running());
    tray.reset();
    // One second is twice the delay, so a start that outlived the controller would have shown
    // itself by now.
    scheduler.advance(1s);
    settle();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(servers.natives.size(), natives + 1);
}

TEST_F(ServerMenuBarControllerTest, InterfaceCheckMarks) {
    const QString title = QStringLiteral("Network Interface (IP)");
    auto custom = [this] {
        model->setCustomIPInput(QStringLiteral("203.0.113.7"));
        model->applyCustomIP();
    };
    // The cases build on each other. Choosing Wi-Fi in the second leaves it stored, so the third
    // applies a custom address on top of a stored interface, and the fourth returns to automatic
    // first to try the custom address without one.
    struct Case {
        const char* what;
        std::function<void()> act;
        QStringList checked;
    };
    // The model's selectedInterfaceId names the interface in use, automatic mode included; its
    // pinnedInterfaceId is the stored choice.
    for (const auto& [what, act, checked] : std::initializer_list<Case>{
             {"automatic", [] {}, {"⚡ Auto (Primary LAN)", "Ethernet: 192.168.1.20 [Primary]"}},
             {"chosen", [&] { model->selectInterface(1); }, {"Wi-Fi: 10.0.0.5"}},
             {"custom with a stored interface", custom, {"Custom: 203.0.113.7"}},
             {"custom", [&] {
                  model->resetToAutoIP();
                  custom();
              }, {"Custom: 203.0.113.7"}},
         }) {
        act();
        QStringList marked;
        for (auto* action : submenu(LicensingEdition::global, title)) {
            if (action->isChecked()) {
                marked << action->text();
            }
        }
        EXPECT_EQ(marked, checked) << what;
    }
    // The custom line only reports the address in use, so it is checked but cannot be chosen.
    auto* customLine = find(submenu(LicensingEdition::global, title), QStringLiteral("Custom: 203.0.113.7"));
    ASSERT_NE(customLine, nullptr);
    EXPECT_FALSE(customLine->isEnabled());

    // Choosing an interface has to end custom mode and also store the choice.
    find(submenu(LicensingEdition::global, title), QStringLiteral("Wi-Fi: 10.0.0.5"))->trigger();
    EXPECT_FALSE(model->isCustomIP());
    EXPECT_EQ(model->pinnedInterfaceId(), QStringLiteral("wlan0"));
    find(submenu(LicensingEdition::global, title), QStringLiteral("⚡ Auto (Primary LAN)"))->trigger();
    // Automatic mode clears the stored choice, while the interface in use becomes the primary one,
    // eth0. The two ids differ here on purpose.
    EXPECT_EQ(model->pinnedInterfaceId(), QString());
    EXPECT_EQ(model->selectedInterfaceId(), QStringLiteral("eth0"));
}

TEST_F(ServerMenuBarControllerTest, LanguagesOfTheEditionWithTheCurrentOneMarked) {
    model->setCurrentLanguage(QStringLiteral("de"));
    QStringList global;
    QString marked;
    for (auto* action : submenu(LicensingEdition::global, QStringLiteral("🌍 Language"))) {
        global << action->text();
        if (action->isChecked()) {
            marked = action->text();
        }
    }
    // The comparison covers the order of the languages too, and Russian is not among those of the
    // global edition.
    EXPECT_EQ(global, (QStringList{"English 🇬🇧", "Deutsch 🇩🇪", "Español 🇪🇸", "Français 🇫🇷", "中文 🇨🇳"}));
    EXPECT_EQ(marked, QStringLiteral("Deutsch 🇩🇪"));
    find(submenu(LicensingEdition::global, QStringLiteral("🌍 Language")), QStringLiteral("Français 🇫🇷"))->trigger();
    EXPECT_EQ(model->currentLanguage(), QStringLiteral("fr"));

    makeModel(AppEditionConfig::ru());
    model->setCurrentLanguage(QStringLiteral("ru"));
    auto ru = submenu(LicensingEdition::ru, QStringLiteral("🌍 Язык"));
    // Asserted because the lines below read the first action.
    ASSERT_EQ(ru.size(), 1);
    EXPECT_EQ(ru[0]->text(), QStringLiteral("Русский 🇷🇺"));
    EXPECT_TRUE(ru[0]->isChecked());
}

TEST_F(ServerMenuBarControllerTest, SwitchesWriteTheModelAndToastInTheInterfaceLanguage) {
    // Each trigger flips a switch, so the starting values must be known: the cursor goes from off
    // to on and off again, and connection by ID from on to off.
    ASSERT_FALSE(model->captureServerCursor());
    ASSERT_TRUE(model->allowConnectByID());
    model->setCurrentLanguage(QStringLiteral("fr"));
    // The global menu is searched by its English labels even with the model set to French or
    // Russian. Only the toast follows the model's language, and French gets the English wording.
    find(open(LicensingEdition::global), QStringLiteral("Capture Server Cursor in Stream"))->trigger();
    EXPECT_TRUE(model->captureServerCursor());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Server cursor streaming: Enabled"));
    model->setCurrentLanguage(QStringLiteral("ru"));
    find(open(LicensingEdition::global), QStringLiteral("Capture Server Cursor in Stream"))->trigger();
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Захват курсора сервера: Отключен"));
    find(open(LicensingEdition::global), QStringLiteral("🆔 Allow Connection by ID (Internet)"))->trigger();
    EXPECT_FALSE(model->captureServerCursor());
    EXPECT_FALSE(model->allowConnectByID());
    // SetUp saved a password, so the missing item is not due to there being nothing to copy.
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
        // At a scale of 2 the 52 by 36 pixels stand for an icon of 26 by 18 units, so pixel (5, 5)
        // lies about 2.5 units from both edges.
        auto image = drawStatusIcon(LicensingEdition::ru, running, dark, 2).toImage();
        EXPECT_EQ(image.size(), QSize(52, 36));
        // rgb() reduces both sides to 8 bits per channel and leaves alpha out. The 0.15 of the
        // light panel's symbol becomes 38, which is what a pixel can hold.
        EXPECT_EQ(image.pixelColor(5, 5).rgb(), dot.rgb());
        EXPECT_EQ(image.pixelColor(3, 16).rgb(), symbolEdge.rgb());
    }
}

} // namespace
} // namespace orvant
