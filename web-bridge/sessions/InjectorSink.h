#pragma once

#include "input/InputInjector.h"
#include "platform/runtime/Runtime.h"
#include "web-bridge/sessions/InputSink.h"

#include <functional>
#include <memory>

namespace orvant {

// The end of every session's chain: the desktop's one injector, whose calls never overlap as they all
// run on one strand.
class InjectorSink final : public InputSink {
public:
    // No injector: every event fails as without the accessibility permission.
    InjectorSink(std::shared_ptr<InputInjector> injector, runtime::Executor executor);

    asio::awaitable<InjectionFailure> pointer(PointerInputEvent event, std::uint32_t displayID) override;
    asio::awaitable<InjectionFailure> keyboard(KeyboardInputEvent event, std::optional<std::string> text) override;
    asio::awaitable<InjectionFailure> scroll(ScrollInputEvent event) override;
    asio::awaitable<InjectionFailure> type(std::vector<BrowserInput::TypedKey> keys) override;
    asio::awaitable<InjectionFailure> releaseAll() override;

    asio::awaitable<std::optional<input::ScreenPoint>> pointerLocation();

private:
    using Post = std::function<void(InputInjector&)>;
    // Runs `post` on the injector, on the strand; the error's text when it threw or there is no injector.
    asio::awaitable<InjectionFailure> inject(Post post);

    const std::shared_ptr<InputInjector> injector_;
    const runtime::Strand strand_;
};

} // namespace orvant
