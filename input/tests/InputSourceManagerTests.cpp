/*
 * Checks how the manager picks, switches and announces keyboard input sources, using a fake
 * backend instead of a desktop. The test thread is not the main queue, so each test chooses by its
 * call whether it is on that queue: onMain() runs the work there and waits, and a direct call
 * takes the path for other threads. Announcements arrive on the main queue, which has to be
 * drained before the recorder is read.
 */
#include "input/InputSourceManager.h"
#include "platform/input/testing/FakeInputSourceBackend.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/RunBlocking.h"

#include <future>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using Info = InputSourceManager::InputSourceInfo;
using input::InputSourceProperties;
using input::testing::FakeInputSourceBackend;

const InputSourceProperties us{"layout.US", "U.S.", true};
const InputSourceProperties russian{"layout.Russian", "Russian", true};
const InputSourceProperties german{"layout.German", "German", true};

// Blocks the test thread until the work has run on the main queue and hands back its result.
// Because it waits, the callers' lambdas may capture locals by reference. Calling it while the
// main queue is held up would wait for as long as that lasts.
template <class T> T onMain(std::function<T()> work) {
    return runtime::runBlocking<T>([work](std::stop_token) { return runtime::MainQueue::run<T>(work); });
}

// Everything posted to the main queue before this call has run when it returns.
void drainMain() {
    // An empty task is enough, because the queue runs its tasks in the order they were posted.
    onMain<void>([] {});
}

// The announcements an observer got, and whether they came on the main queue; read once it is drained.
struct Recorder : InputSourceObserver {
    std::vector<Info> posted;
    bool allOnMain = true;
    void inputSourceDidChange(const Info& source) override {
        // Once false it stays false, so a single announcement from the wrong thread is still
        // visible at the end.
        allOnMain = allOnMain && runtime::MainQueue::isCurrent();
        posted.push_back(source);
    }
};

// A manager over a fake backend, observed.
struct Harness {
    std::shared_ptr<FakeInputSourceBackend> backend = std::make_shared<FakeInputSourceBackend>();
    std::shared_ptr<InputSourceManager> manager;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    Harness(std::vector<InputSourceProperties> sources, InputSourceProperties current) {
        // The backend is filled before the manager exists, because creating the manager on the
        // main queue reads the current source at once. The observer joins after that, so the
        // recorder holds only later changes.
        backend->sources = std::move(sources);
        backend->current = std::move(current);
        manager = onMain<std::shared_ptr<InputSourceManager>>([this] { return InputSourceManager::create(backend); });
        manager->addObserver(recorder);
    }

    const std::vector<Info>& posted() const {
        // Draining first brings in announcements still waiting on the main queue and leaves
        // nothing that writes to the vector while the caller reads it.
        drainMain();
        return recorder->posted;
    }
};

TEST(InputSourceManager, ToggleWalksTheSelectableSourcesInOrderAndAnnouncesEachSwitch) {
    Harness h({us, russian}, us);
    const Info toRussian = onMain<Info>([&] { return h.manager->toggleInputSource(); });
    EXPECT_EQ(toRussian, (Info{russian.id, "RU", "Russian"}));
    // Russian is the last entry, so the next toggle wraps round to the first.
    const Info back = onMain<Info>([&] { return h.manager->toggleInputSource(); });
    EXPECT_EQ(back, (Info{us.id, "EN", "U.S."}));
    EXPECT_EQ(h.backend->selected, (std::vector<std::string>{russian.id, us.id}));
    EXPECT_EQ(h.posted(), (std::vector<Info>{toRussian, back}));
    EXPECT_EQ(h.manager->currentSource(), back);

    // The desktop's own change notice refreshes and announces, even when nothing changed.
    onMain<void>([&] { h.backend->changed(); });
    EXPECT_EQ(h.posted().size(), 3u);
    EXPECT_TRUE(h.recorder->allOnMain);
}

TEST(InputSourceManager, ToggleWithoutAnotherSourceOrFromAnUnlistedOneFollowsTheFallbacks) {
    {
        Harness h({us}, us);
        // With a single source there is nothing to move to: the current one is returned, and
        // neither a selection nor an announcement is made.
        EXPECT_EQ(onMain<Info>([&] { return h.manager->toggleInputSource(); }).id, us.id);
        EXPECT_TRUE(h.backend->selected.empty());
        EXPECT_TRUE(h.posted().empty());
    }
    {
        // An input method outside the list, reading as English: the first source of another short name.
        Harness h({us, german, russian}, {"com.example.inputmethod.english", "Pinyin", true});
        // The current id is not in the list, so there is no position to step from. Its short name
        // is EN because the id contains "english"; U.S. is EN too and is passed over, which leaves
        // German, ahead of Russian in the list.
        EXPECT_EQ(onMain<Info>([&] { return h.manager->toggleInputSource(); }).id, german.id);
    }
    {
        InputSourceProperties notSelectable = russian;
        notSelectable.selectCapable = false;
        Harness h({us, notSelectable}, us);
        onMain<Info>([&] { return h.manager->toggleInputSource(); });
        EXPECT_TRUE(h.backend->selected.empty());
    }
    {
        Harness h({}, us);
        h.backend->sources.reset(); // the list cannot be had
        onMain<Info>([&] { return h.manager->toggleInputSource(); });
        EXPECT_TRUE(h.backend->selected.empty());
    }
}

TEST(InputSourceManager, SelectLanguageSelectsByShortNameOnlyWhenItChangesSomething) {
    Harness h({us, russian}, russian);
    // Letter case does not matter: "ru" matches RU. That source is already current, and "xx"
    // matches nothing, so both calls return Russian without touching the backend.
    EXPECT_EQ(onMain<Info>([&] { return h.manager->selectLanguage("ru"); }).id, russian.id);
    EXPECT_EQ(onMain<Info>([&] { return h.manager->selectLanguage("xx"); }).id, russian.id);
    EXPECT_TRUE(h.backend->selected.empty());
    EXPECT_TRUE(h.posted().empty());
    EXPECT_EQ(onMain<Info>([&] { return h.manager->selectLanguage("en"); }).id, us.id);
    EXPECT_EQ(h.backend->selected, std::vector<std::string>{us.id});
    ASSERT_EQ(h.posted().size(), 1u);
    EXPECT_EQ(h.posted()[0].shortName, "EN");
}

TEST(InputSourceManager, OtherThreadsGetTheCachedSourceAndTheSwitchFollowsOnTheMainQueue) {
    Harness h({us, russian}, us);
    // The test thread is not the main queue: the old source comes back at once.
    EXPECT_EQ(h.manager->toggleInputSource().id, us.id);
    // The switch was posted before this call, so it has finished when the drain returns.
    drainMain();
    EXPECT_EQ(h.backend->current, russian);
    EXPECT_EQ(h.manager->currentSource().id, russian.id);
    // The result is again the source from before the switch; callers on other threads must not
    // take it for the new one.
    EXPECT_EQ(h.manager->selectLanguage("en").id, russian.id);
    drainMain();
    EXPECT_EQ(h.manager->currentSource().id, us.id);
    EXPECT_EQ(h.posted().size(), 2u);
    EXPECT_TRUE(h.recorder->allOnMain);
}

TEST(InputSourceManager, CreatedOffTheMainQueueItStartsFromTheDefaultAndRefreshesThere) {
    auto backend = std::make_shared<FakeInputSourceBackend>();
    backend->sources = std::vector{us, russian};
    backend->current = russian;
    // Hold the main queue, so that the refresh cannot run before the first look.
    std::promise<void> release;
    // The lambda keeps a shared_future, which can be copied, unlike a plain future. The queue
    // stays blocked until release is set, so set_value() has to come before drainMain(), or the
    // test would wait for ever.
    runtime::MainQueue::async([held = release.get_future().share()] { held.wait(); });
    auto manager = InputSourceManager::create(backend);
    EXPECT_EQ(manager->currentSource(), Info{});
    release.set_value();
    drainMain();
    EXPECT_EQ(manager->currentSource().id, russian.id);

    // Without a backend nothing can be read: the default value stands.
    auto none = InputSourceManager::create(nullptr);
    drainMain();
    // These are also the values of a default Info, so toggling without a backend returns them
    // unchanged.
    EXPECT_EQ(onMain<Info>([&] { return none->toggleInputSource(); }), (Info{"unknown", "EN", "English"}));
}

TEST(InputSourceManager, ShortNamesFollowTheMarkersInOrder) {
    struct Case {
        const char* id;
        const char* displayName;
        const char* shortName;
    };
    // The Russian marker is tried before the English ones: "layout.RussianUS" also contains US and
    // is still RU. When no marker matches, the first two characters of the display name are put in
    // upper case, so German gives GE and not the layout code DE. Characters are counted, not
    // bytes, as the Greek name shows, and a one-letter name gives one letter.
    const Case cases[] = {
        {"layout.Russian", "Russian", "RU"},
        {"layout.RussianUS", "Russian – PC", "RU"},
        {"layout.ABC", "ABC", "EN"},
        {"layout.US", "U.S.", "EN"},
        {"com.example.English", "Dvorak", "EN"},
        {"xkb.us.English (US)", "English (US)", "EN"},
        {"xkb.ru.Russian", "Russian", "RU"},
        {"xkb.de.German", "German", "GE"},
        {"layout.Ukrainian", "ukrainian", "UK"},
        {"xkb.gr.Greek", "Ελληνικά", "ΕΛ"},
        {"com.example.x", "z", "Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InputSourceManager::shortName(c.id, c.displayName), c.shortName) << c.id;
    }
}

} // namespace
} // namespace orvant
