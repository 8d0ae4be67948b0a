#pragma once

#include "web-bridge/sessions/HeldInput.h"
#include "web-bridge/sessions/InputSink.h"

#include <memory>

namespace orvant {

// Hands every event on to the next sink; a filter overrides what it acts on.
class InputFilter : public InputSink {
public:
    explicit InputFilter(std::shared_ptr<InputSink> next);

    asio::awaitable<InjectionFailure> pointer(PointerInputEvent event, std::uint32_t displayID) override;
    asio::awaitable<InjectionFailure> keyboard(KeyboardInputEvent event, std::optional<std::string> text) override;
    asio::awaitable<InjectionFailure> scroll(ScrollInputEvent event) override;
    asio::awaitable<InjectionFailure> type(std::vector<BrowserInput::TypedKey> keys) override;
    asio::awaitable<InjectionFailure> releaseAll() override;

protected:
    InputSink& next() { return *next_; }

private:
    const std::shared_ptr<InputSink> next_;
};

// Holds back the input of a session that only watches. Letting go of what it held still passes: the
// session may have pressed a key before it turned view-only. Only touched by its session's loop.
class ViewOnlyFilter final : public InputFilter {
public:
    using InputFilter::InputFilter;

    void setViewOnly(bool viewOnly) { viewOnly_ = viewOnly; }
    bool isViewOnly() const { return viewOnly_; }

    asio::awaitable<InjectionFailure> pointer(PointerInputEvent event, std::uint32_t displayID) override;
    asio::awaitable<InjectionFailure> keyboard(KeyboardInputEvent event, std::optional<std::string> text) override;
    asio::awaitable<InjectionFailure> scroll(ScrollInputEvent event) override;
    asio::awaitable<InjectionFailure> type(std::vector<BrowserInput::TypedKey> keys) override;

private:
    bool viewOnly_ = false;
};

// Notes the keys and buttons a session holds as its events pass, so that its leaving lets go of them even
// when their releases never came. Only touched by its session's loop.
class HeldInputTracker final : public InputFilter {
public:
    using InputFilter::InputFilter;

    asio::awaitable<InjectionFailure> pointer(PointerInputEvent event, std::uint32_t displayID) override;
    asio::awaitable<InjectionFailure> keyboard(KeyboardInputEvent event, std::optional<std::string> text) override;

    // Each held key and button goes up; everything the desktop holds when this was the last session.
    asio::awaitable<void> release(bool lastSession);

private:
    HeldInput held_;
};

// One session's chain in front of the desktop's injector: what it sends enters at `front`.
struct InputChain {
    std::shared_ptr<ViewOnlyFilter> front;
    std::shared_ptr<HeldInputTracker> held;

    static InputChain inFrontOf(std::shared_ptr<InputSink> injector);
};

} // namespace orvant
