/*
 * Runs the manager against the real XKB backend on a test X display with two keyboard layouts.
 * Each test switches through the manager, or from outside it, and then compares the manager's
 * answer with the group the X server has locked. Switches that are not made inside a blocking
 * main-queue call finish later, so those tests wait for the announcement before they look at the
 * state.
 */
#include "input/InputSourceManager.h"
#include "platform/input/XkbInputSourceBackend.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/x11/testing/TestDisplay.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace orvant {
namespace {

using Info = InputSourceManager::InputSourceInfo;
using namespace std::chrono_literals;

template <class T> T onMain(std::function<T()> work) {
    return runtime::runBlocking<T>([work](std::stop_token) { return runtime::MainQueue::run<T>(work); });
}

// What the manager announced, and whether it announced it on the main queue.
struct Announcements : InputSourceObserver {
    // Guards the fields below: announcements are written on the main queue while the test thread
    // waits or reads.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Info> sources;
    bool allOnMain = true;

    void inputSourceDidChange(const Info& info) override {
        std::lock_guard guard(lock);
        allOnMain = allOnMain && runtime::MainQueue::isCurrent();
        sources.push_back(info);
        arrived.notify_all();
    }
    // Waits until a source with this short name was announced.
    bool awaitShortName(const std::string& shortName) {
        std::unique_lock guard(lock);
        // The condition is checked before waiting, so an announcement that came earlier counts and
        // is not missed. Entries are never removed, so a name announced once satisfies later waits
        // too. After 10 s the result is false, and the test fails instead of hanging.
        return arrived.wait_for(guard, 10s, [&] {
            return std::any_of(sources.begin(), sources.end(), [&](const Info& i) { return i.shortName == shortName; });
        });
    }
};

class InputSourcesOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // The layouts are set before the backend connects, so that its first reading already finds
        // both groups: us is group 0 and ru is group 1.
        display.setKeyboardLayouts("us,ru");
        // The backend hands its work to this function, which moves it to the main queue, where the
        // manager expects to be refreshed.
        auto dispatch = [](std::function<void()> work) { runtime::MainQueue::async(std::move(work)); };
        auto backend =
            std::make_shared<input::XkbInputSourceBackend>(x11::X11Connection::open("input-sources"), dispatch);
        manager = onMain<std::shared_ptr<InputSourceManager>>([backend] { return InputSourceManager::create(backend); });
        manager->addObserver(announcements);
    }

    // Declared first and so destroyed last: the display is still there while the fixture's manager
    // goes away.
    x11::testing::TestDisplay display = x11::testing::TestDisplay::open();
    std::shared_ptr<InputSourceManager> manager;
    std::shared_ptr<Announcements> announcements = std::make_shared<Announcements>();
};

TEST_F(InputSourcesOnX11, ToggleSwitchesBetweenTheKeyboardGroups) {
    const Info english{"xkb.us.English (US)", "EN", "English (US)"};
    const Info russian{"xkb.ru.Russian", "RU", "Russian"};
    EXPECT_EQ(onMain<Info>([&] { return manager->currentSource(); }), english);
    EXPECT_EQ(onMain<Info>([&] { return manager->toggleInputSource(); }), russian);
    EXPECT_EQ(display.lockedGroup(), 1);
    // From the last group the toggle wraps round to group 0.
    EXPECT_EQ(onMain<Info>([&] { return manager->toggleInputSource(); }), english);
    EXPECT_EQ(display.lockedGroup(), 0);
    EXPECT_TRUE(announcements->awaitShortName("RU"));
    // Taken only after awaitShortName() has returned, because that method locks the same
    // non-recursive mutex. From here on the list cannot change while it is read.
    std::lock_guard guard(announcements->lock);
    EXPECT_EQ(announcements->sources.front(), russian);
    EXPECT_TRUE(announcements->allOnMain);
}

TEST_F(InputSourcesOnX11, SelectingByLanguageLocksThatGroupAndTheCurrentOneStays) {
    // English is already current, so group 0 stays locked. Later "de" matches neither layout, and
    // the call returns the Russian source still in force.
    EXPECT_EQ(onMain<Info>([&] { return manager->selectLanguage("en"); }).shortName, "EN");
    EXPECT_EQ(display.lockedGroup(), 0);
    EXPECT_EQ(onMain<Info>([&] { return manager->selectLanguage("RU"); }).shortName, "RU");
    EXPECT_EQ(display.lockedGroup(), 1);
    EXPECT_EQ(onMain<Info>([&] { return manager->selectLanguage("de"); }).shortName, "RU");
    EXPECT_EQ(display.lockedGroup(), 1);
}

TEST_F(InputSourcesOnX11, FromAPoolThreadTheOldSourceReturnsAndTheSwitchFollowsOnTheMainQueue) {
    // The coroutine runs on a pool thread and refers to the fixture through `this`; that holds
    // because runBlocking() does not return until it has finished.
    auto toggleOnPool = [this](std::stop_token) -> runtime::asio::awaitable<Info> {
        co_return manager->toggleInputSource();
    };
    EXPECT_EQ(runtime::runBlocking<Info>(toggleOnPool).shortName, "EN");
    // Without this wait, the locked group could be read before the main queue has made the switch.
    EXPECT_TRUE(announcements->awaitShortName("RU"));
    EXPECT_EQ(display.lockedGroup(), 1);
    EXPECT_EQ(manager->currentSource().shortName, "RU");
}

TEST_F(InputSourcesOnX11, ASwitchMadeByAnotherClientIsAnnounced) {
    // The group is locked through the test display, not the manager, so only the server's change
    // notice can tell the manager about it.
    display.lockGroup(1);
    EXPECT_TRUE(announcements->awaitShortName("RU"));
    EXPECT_EQ(manager->currentSource().shortName, "RU");
}

} // namespace
} // namespace orvant
