#pragma once

#include "platform/display/DisplayServer.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace orvant::display::testing {

// Displays the test sets; counts the fetches of the list and can make them fail.
class FakeDisplayServer final : public DisplayServer {
public:
    void setMainDisplay(MainDisplay main) {
        std::lock_guard guard(lock_);
        main_ = main;
    }
    void add(ShareableDisplay display) {
        std::lock_guard guard(lock_);
        displays_.push_back(display);
    }
    void remove(std::uint32_t displayID) {
        std::lock_guard guard(lock_);
        std::erase_if(displays_, [displayID](const auto& display) { return display.displayID == displayID; });
    }
    // The next `count` fetches fail, as they do while the display server cannot be reached.
    void failFetches(int count) {
        std::lock_guard guard(lock_);
        failingFetches_ = count;
    }
    int fetches() const {
        std::lock_guard guard(lock_);
        return fetches_;
    }
    std::vector<ShareableDisplay> displays() const {
        std::lock_guard guard(lock_);
        return displays_;
    }

    MainDisplay mainDisplay() override {
        std::lock_guard guard(lock_);
        return main_;
    }
    std::vector<ShareableDisplay> shareableDisplays() override {
        std::lock_guard guard(lock_);
        ++fetches_;
        if (failingFetches_ > 0) {
            --failingFetches_;
            throw std::runtime_error("no display list");
        }
        return displays_;
    }

private:
    mutable std::mutex lock_;
    MainDisplay main_;
    std::vector<ShareableDisplay> displays_;
    int failingFetches_ = 0;
    int fetches_ = 0;
};

} // namespace orvant::display::testing
