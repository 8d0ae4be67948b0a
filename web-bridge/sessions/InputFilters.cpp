#include "web-bridge/sessions/InputFilters.h"

namespace orvant {

InputFilter::InputFilter(std::shared_ptr<InputSink> next) : next_(std::move(next)) {}

asio::awaitable<InjectionFailure> InputFilter::pointer(PointerInputEvent event, std::uint32_t displayID) {
    co_return co_await next_->pointer(event, displayID);
}

asio::awaitable<InjectionFailure> InputFilter::keyboard(KeyboardInputEvent event, std::optional<std::string> text) {
    co_return co_await next_->keyboard(std::move(event), std::move(text));
}

asio::awaitable<InjectionFailure> InputFilter::scroll(ScrollInputEvent event) {
    co_return co_await next_->scroll(event);
}

asio::awaitable<InjectionFailure> InputFilter::type(std::vector<BrowserInput::TypedKey> keys) {
    co_return co_await next_->type(std::move(keys));
}

asio::awaitable<InjectionFailure> InputFilter::releaseAll() {
    co_return co_await next_->releaseAll();
}

asio::awaitable<InjectionFailure> ViewOnlyFilter::pointer(PointerInputEvent event, std::uint32_t displayID) {
    if (viewOnly_)
        co_return std::nullopt;
    co_return co_await next().pointer(event, displayID);
}

asio::awaitable<InjectionFailure> ViewOnlyFilter::keyboard(KeyboardInputEvent event, std::optional<std::string> text) {
    if (viewOnly_)
        co_return std::nullopt;
    co_return co_await next().keyboard(std::move(event), std::move(text));
}

asio::awaitable<InjectionFailure> ViewOnlyFilter::scroll(ScrollInputEvent event) {
    if (viewOnly_)
        co_return std::nullopt;
    co_return co_await next().scroll(event);
}

asio::awaitable<InjectionFailure> ViewOnlyFilter::type(std::vector<BrowserInput::TypedKey> keys) {
    if (viewOnly_)
        co_return std::nullopt;
    co_return co_await next().type(std::move(keys));
}

asio::awaitable<InjectionFailure> HeldInputTracker::pointer(PointerInputEvent event, std::uint32_t displayID) {
    held_.pointer(event, displayID);
    co_return co_await next().pointer(event, displayID);
}

asio::awaitable<InjectionFailure> HeldInputTracker::keyboard(KeyboardInputEvent event, std::optional<std::string> text) {
    held_.key(event.hidUsage, event.isDown);
    co_return co_await next().keyboard(std::move(event), std::move(text));
}

asio::awaitable<void> HeldInputTracker::release(bool lastSession) {
    // A copy: the releases below must not change what is being walked.
    const HeldInput held = held_;
    for (const std::uint16_t key : held.keys()) {
        KeyboardInputEvent event;
        event.hidUsage = key;
        event.isDown = false;
        co_await next().keyboard(std::move(event), std::nullopt);
    }
    for (const PointerButton button : held.buttons()) {
        PointerInputEvent event = held.lastPosition();
        event.button = button;
        co_await next().pointer(event, held.displayID());
    }
    if (lastSession)
        co_await next().releaseAll();
}

InputChain InputChain::inFrontOf(std::shared_ptr<InputSink> injector) {
    auto held = std::make_shared<HeldInputTracker>(std::move(injector));
    return InputChain{std::make_shared<ViewOnlyFilter>(held), held};
}

} // namespace orvant
