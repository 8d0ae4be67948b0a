#pragma once

#include "platform/input/InputSourceBackend.h"
#include "platform/x11/X11Connection.h"

#include <memory>

namespace orvant::input {

// Input sources are the XKB groups of the core keyboard: selecting one locks its group. IDs are
// "xkb." + layout (with its variant) + "." + the group's name, e.g. "xkb.us.English (US)" and
// "xkb.ru.Russian"; the localized name is the group's name.
class XkbInputSourceBackend final : public InputSourceBackend {
public:
    // `dispatch` carries change notices to the main queue.
    XkbInputSourceBackend(std::shared_ptr<x11::X11Connection> connection, x11::X11Connection::Dispatch dispatch);
    ~XkbInputSourceBackend() override;

    std::optional<InputSourceProperties> currentSource() override;
    std::optional<std::vector<InputSourceProperties>> keyboardSources() override;
    int select(const std::string& id) override;
    void observeChanges(std::function<void()> changed) override;

private:
    std::optional<std::vector<InputSourceProperties>> readSources();

    std::shared_ptr<x11::X11Connection> connection_;
    x11::X11Connection::Dispatch dispatch_;
    std::optional<x11::X11Extension> xkb_;
    x11::X11Subscription subscription_;
    std::shared_ptr<std::optional<std::vector<InputSourceProperties>>> cachedSources_;
};

} // namespace orvant::input
