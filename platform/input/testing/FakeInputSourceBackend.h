/*
 * Stands in for the keyboard's input sources with public members that a test fills and inspects.
 * select moves `current` to a matching entry of `sources`, and observeChanges stores the callback,
 * which nothing here calls: the test has to invoke `changed` itself.
 */
#pragma once

#include "platform/input/InputSourceBackend.h"

#include <algorithm>

namespace orvant::input::testing {

// Keyboard sources kept in memory; main-queue work of the manager drives it.
class FakeInputSourceBackend final : public InputSourceBackend {
public:
    std::optional<std::vector<InputSourceProperties>> sources;
    std::optional<InputSourceProperties> current;
    std::vector<std::string> selected;
    std::function<void()> changed;

    std::optional<InputSourceProperties> currentSource() override { return current; }
    std::optional<std::vector<InputSourceProperties>> keyboardSources() override { return sources; }
    int select(const std::string& id) override {
        // Recorded before the lookup, so ids that fail with -1 show up here too.
        selected.push_back(id);
        if (sources) {
            auto found = std::find_if(sources->begin(), sources->end(), [&](const auto& s) { return s.id == id; });
            if (found != sources->end()) {
                current = *found;
                return 0;
            }
        }
        return -1;
    }
    void observeChanges(std::function<void()> onChange) override { changed = std::move(onChange); }
};

} // namespace orvant::input::testing
