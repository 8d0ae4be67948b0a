/*
 * Checks the settings window's frame around its pages: which tab is open, the toast and the fixed
 * sizes. A test changes the model, the root object's selectedTab or the window size, renders where
 * layout matters, and reads the result back from QML items found by object name. The window stays
 * the same through a test unless the test makes another, so the tab left by one step is the
 * starting point of the next.
 */
#include "server-app/shell/tests/WindowOverModel.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

class ServerContentViewTest : public WindowOverModel {
protected:
    void SetUp() override { open(); }

    QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QString selectedTab() const { return root->property("selectedTab").toString(); }
};

TEST_F(ServerContentViewTest, ModelRequestsSwitchTabsAndAreCleared) {
    EXPECT_EQ(selectedTab(), QStringLiteral("webAccess"));
    struct Case {
        QString request, tab;
    };
    // The cases run in order on one window, so a request that names no tab is expected to leave
    // the tab of the case before it: after "security", both "nonsense" and "" still give
    // "security".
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
        model->setRequestedTab(request);
        EXPECT_EQ(selectedTab(), tab) << request.toStdString();
        if (request == tab) {
            EXPECT_EQ(model->requestedTab(), QString()) << request.toStdString();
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
        // Both loops walk the same array, so comparing the two page pointers is enough to tell
        // whether they are the same row.
        for (const auto& [otherTab, otherPage] : pages) {
            EXPECT_EQ(item(otherPage)->isVisible(), otherPage == page) << tab << " " << otherPage;
        }
    }
}

TEST_F(ServerContentViewTest, RequestPendingAtStartIsTaken) {
    // The window from SetUp would take the request itself, so it goes first; the assertion below
    // proves the request is still waiting when the second window is built.
    window.reset();
    model->setRequestedTab(QStringLiteral("system"));
    ASSERT_EQ(model->requestedTab(), QStringLiteral("system"));
    SettingsWindow second(QStringLiteral("second"), *model, AppEditionConfig::global(), *remoteAccess);
    second.show();
    (void)second.content().grabFramebuffer();
    EXPECT_EQ(second.content().rootObject()->property("selectedTab").toString(), QStringLiteral("system"));
    EXPECT_EQ(model->requestedTab(), QString());
}

TEST_F(ServerContentViewTest, ToastFollowsTheMessageAndMakesRoomBelowThePage) {
    auto* toast = item("toast");
    auto* page = item("page");
    EXPECT_FALSE(toast->property("shown").toBool());
    EXPECT_EQ(page->property("bottomPadding").toDouble(), 32);

    model->setHttpsPortString(QStringLiteral("49500"));
    model->applyWebPorts();
    ASSERT_EQ(model->toastMessage(), QStringLiteral("Port saved: HTTPS 49500"));
    EXPECT_TRUE(toast->property("shown").toBool());
    EXPECT_EQ(item("toastText")->property("text").toString(), model->toastMessage());
    // The shown toast adds 36 to the resting padding of 32.
    EXPECT_EQ(page->property("bottomPadding").toDouble(), 68);

    scheduler.advance(ServerAppModel::toastLifetime);
    ASSERT_EQ(model->toastMessage(), QString());
    EXPECT_FALSE(toast->property("shown").toBool());
    EXPECT_EQ(page->property("bottomPadding").toDouble(), 32);
    // It leaves with its text, not blank.
    EXPECT_EQ(item("toastText")->property("text").toString(), QStringLiteral("Port saved: HTTPS 49500"));
}

TEST_F(ServerContentViewTest, SidebarAndStripKeepTheirSizeAtEveryWidth) {
    for (int width : {780, 840, 1400}) {
        window->content().resize(width, 700);
        render();
        EXPECT_EQ(root->width(), width);
        EXPECT_EQ(item("sidebar")->width(), 260) << width;
        EXPECT_EQ(item("telemetryStrip")->height(), 26) << width;
        // The extra 1 is the gap between sidebar and detail: at 780 the detail gets 519.
        EXPECT_EQ(item("detail")->width(), width - 260 - 1) << width;
    }
}

} // namespace
} // namespace orvant
