#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvant::input {

// One keyboard input source as the desktop describes it.
struct InputSourceProperties {
    std::string id;
    std::string localizedName;
    bool selectCapable = true;
    friend bool operator==(const InputSourceProperties&, const InputSourceProperties&) = default;
};

// The desktop's keyboard input sources. Every call runs on the main queue.
class InputSourceBackend {
public:
    virtual ~InputSourceBackend() = default;

    // The selected source; none when it cannot be read.
    virtual std::optional<InputSourceProperties> currentSource() = 0;
    // The enabled keyboard sources in the desktop's order; none when the list cannot be had.
    virtual std::optional<std::vector<InputSourceProperties>> keyboardSources() = 0;
    // Selects the source with this ID; the desktop's status, 0 on success.
    virtual int select(const std::string& id) = 0;
    // `changed` runs on the main queue after every change of the selected source or of the list, whoever
    // made it. Called once, before any change can matter.
    virtual void observeChanges(std::function<void()> changed) = 0;
};

} // namespace orvant::input
