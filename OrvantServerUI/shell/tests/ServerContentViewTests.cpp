/*
 * Loads the real QML page in a settings window over a test model and checks what the page makes of
 * the model's state. The fixture renders a frame so that bindings and layouts settle, then finds
 * items by object name and reads their properties. Tests change a model field and emit its signal
 * themselves, since assigning the field notifies nobody.
 */
#include "OrvantServerUI/shell/SettingsWindow.h"
#include "OrvantServerUI/shell/tests/ShellTestModel.h"
#include "OrvantServerUI/shell/tests/TestRemoteAccess.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWidget>

#include <gtest/gtest.h>

namespace orvant {
namespace {

class ServerContentViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<SettingsWindow>(QStringLiteral("test"), model, AppEditionConfig::global(), *remoteAccess);
        window->show();
        render();
        root = window->content().rootObject();
        // A page with QML errors has no root object; stopping here keeps the tests from using a
        // null root.
        ASSERT_NE(root, nullptr) << "the window root did not load";
    }

    // A frame, as the screen would get it: bindings and layouts are settled before it is drawn.
    void render() const { (void)window->content().grabFramebuffer(); }

    // Gives null when the page has no item of that name, which the callers do not check.
    QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QString selectedTab() const { return root->property("selectedTab").toString(); }

    // The window is declared after the model and remote access it refers to, so it is destroyed
    // before them.
    ShellTestModel model;
    TestRemoteAccess passwords;
    std::unique_ptr<RemoteAccessModel> remoteAccess = passwords.make();
    std::unique_ptr<SettingsWindow> window;
    QQuickItem* root = nullptr;
};

TEST_F(ServerContentViewTest, ModelRequestsSwitchTabsAndAreCleared) {
    EXPECT_EQ(selectedTab(), QStringLiteral("webAccess"));
    struct Case {
        QString request, tab;
    };
    // The second "security" repeats a request that was already taken and cleared. Unknown and
    // empty requests leave the tab as it was, so after "nonsense" it is still "security".
    for (const auto& [request, tab] : {
             Case{"security", "security"},
             Case{"security", "security"},
             Case{"nonsense", "security"},
             Case{"", "security"},
             Case{"system", "system"},
             Case{"displays", "displays"},
             Case{"rendezvous", "rendezvous"},
             Case{"webAccess", "webAccess"},
         }) {
        model.requestedTab = request;
        emit model.requestedTabChanged();
        EXPECT_EQ(selectedTab(), tab) << request.toStdString();
        // Clearing is checked only for requests that name a real tab; the loop demands nothing of
        // the model after "nonsense".
        if (request == tab) {
            EXPECT_EQ(model.requestedTab, QString()) << request.toStdString();
        }
    }

    // Each tab shows its own page.
    const std::pair<const char*, const char*> pages[] = {{"webAccess", "webAccessCard"},
                                                          {"displays", "settingsCard"},
                                                          {"rendezvous", "rendezvousCard"},
                                                          {"security", "securityCard"},
                                                          {"system", "permissionsCard"}};
    for (const auto& [tab, page] : pages) {
        root->setProperty("selectedTab", QString::fromLatin1(tab));
        render();
        for (const auto& [otherTab, otherPage] : pages) {
            // Both pointers come from the same array, so comparing them is enough to pick out the
            // one page that must be visible.
            EXPECT_EQ(item(otherPage)->isVisible(), otherPage == page) << tab << " " << otherPage;
        }
    }
}

TEST_F(ServerContentViewTest, RequestPendingAtStartIsTaken) {
    // Set before the window exists and without a signal, so the page has to read the request while
    // it loads.
    model.requestedTab = QStringLiteral("system");
    SettingsWindow second(QStringLiteral("second"), model, AppEditionConfig::global(), *remoteAccess);
    second.show();
    (void)second.content().grabFramebuffer();
    EXPECT_EQ(second.content().rootObject()->property("selectedTab").toString(), QStringLiteral("system"));
    EXPECT_EQ(model.requestedTab, QString());
}

TEST_F(ServerContentViewTest, ToastFollowsTheMessageAndMakesRoomBelowThePage) {
    auto* toast = item("toast");
    auto* page = item("page");
    EXPECT_FALSE(toast->property("shown").toBool());
    EXPECT_EQ(page->property("bottomPadding").toDouble(), 32);

    model.toastMessage = QStringLiteral("Port saved: HTTPS 49500");
    emit model.toastMessageChanged();
    EXPECT_TRUE(toast->property("shown").toBool());
    EXPECT_EQ(item("toastText")->property("text").toString(), model.toastMessage);
    // The toast adds 36 to the usual padding of 32, so that it does not cover the end of the page.
    EXPECT_EQ(page->property("bottomPadding").toDouble(), 68);

    model.toastMessage.clear();
    emit model.toastMessageChanged();
    EXPECT_FALSE(toast->property("shown").toBool());
    EXPECT_EQ(page->property("bottomPadding").toDouble(), 32);
    // It leaves with its text, not blank.
    EXPECT_EQ(item("toastText")->property("text").toString(), QStringLiteral("Port saved: HTTPS 49500"));
}

TEST_F(ServerContentViewTest, SidebarAndStripKeepTheirSizeAtEveryWidth) {
    for (int width : {780, 840, 1400}) {
        // Resizes the content widget itself, so the window's own size plays no part.
        window->content().resize(width, 700);
        render();
        EXPECT_EQ(root->width(), width);
        EXPECT_EQ(item("sidebar")->width(), 260) << width;
        EXPECT_EQ(item("telemetryStrip")->height(), 26) << width;
        // The detail pane takes what the sidebar and a 1-unit gap leave: 519 of 780, 579 of 840,
        // 1139 of 1400.
        EXPECT_EQ(item("detail")->width(), width - 260 - 1) << width;
    }
}

} // namespace
} // namespace orvant
