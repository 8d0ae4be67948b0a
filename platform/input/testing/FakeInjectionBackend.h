#pragma once

#include "platform/input/InjectionBackend.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orvant::input::testing {

// Records what an injector posts, in place of a desktop.
class FakeInjectionBackend final : public InjectionBackend {
public:
    struct ButtonRecord {
        ScreenPoint at;
        DesktopButton button = 0;
        bool isDown = false;
        int clickCount = 0;
    };

    // Set up by the test before use.
    bool available = true;
    std::map<std::uint32_t, ScreenRect> displays;
    ScreenPoint location;
    // The desktop switches layout on the next key posted with watchLayoutSwitch.
    bool desktopSwitchesLayout = false;

    // What was posted.
    std::vector<ScreenPoint> moves;
    std::vector<ButtonRecord> buttons;
    std::vector<KeyRequest> keys; // written under keysLock_
    std::vector<std::pair<int, int>> scrolls;
    std::vector<ScreenPoint> activations; // guarded by activationLock_
    int releaseAllCalls = 0;

    std::size_t postedCount() const { return moves.size() + buttons.size() + keys.size() + scrolls.size(); }

    // Activations run on a queue of the injector's: wait for `count` of them.
    std::vector<ScreenPoint> awaitActivations(std::size_t count) {
        std::unique_lock guard(activationLock_);
        activated_.wait_for(guard, std::chrono::seconds(10), [&] { return activations.size() >= count; });
        return activations;
    }

    // Keys posted from the injector's own tasks: wait until `count` have come, and read them.
    std::vector<KeyRequest> awaitKeys(std::size_t count) {
        std::unique_lock guard(keysLock_);
        keyPosted_.wait_for(guard, std::chrono::seconds(10), [&] { return keys.size() >= count; });
        return keys;
    }

    bool isAvailable() override { return available; }
    PointerState pointerState(std::uint32_t displayID, bool withLocation) override {
        PointerState state;
        if (auto found = displays.find(displayID); found != displays.end()) {
            state.bounds = found->second;
        }
        if (withLocation) {
            state.location = location;
        }
        return state;
    }
    void movePointer(ScreenPoint target) override {
        moves.push_back(target);
        location = target;
    }
    void button(ScreenPoint at, DesktopButton button, bool isDown, int clickCount) override {
        buttons.push_back({at, button, isDown, clickCount});
        location = at;
    }
    KeyOutcome key(const KeyRequest& request) override {
        {
            std::lock_guard guard(keysLock_);
            keys.push_back(request);
        }
        keyPosted_.notify_all();
        KeyOutcome outcome;
        if (request.watchLayoutSwitch && desktopSwitchesLayout) {
            outcome.layoutSwitched = true;
            desktopSwitchesLayout = false;
        }
        return outcome;
    }
    void scroll(int verticalClicks, int horizontalClicks) override {
        scrolls.emplace_back(verticalClicks, horizontalClicks);
    }
    void activateWindowAt(ScreenPoint at) override {
        std::lock_guard guard(activationLock_);
        activations.push_back(at);
        activated_.notify_all();
    }
    void releaseAll() override { ++releaseAllCalls; }

private:
    std::mutex keysLock_;
    std::condition_variable keyPosted_;
    std::mutex activationLock_;
    std::condition_variable activated_;
};

} // namespace orvant::input::testing
