#include "web-bridge/sessions/InjectorSink.h"

#include "platform/runtime/OnStrand.h"

namespace orvant {

InjectorSink::InjectorSink(std::shared_ptr<InputInjector> injector, runtime::Executor executor)
    : injector_(std::move(injector))
    , strand_(runtime::makeStrand(executor)) {}

asio::awaitable<InjectionFailure> InjectorSink::inject(Post post) {
    // The work holds the injector: it may still run once the session that asked for it, and this sink,
    // have gone.
    std::function<InjectionFailure()> work = [injector = injector_, post = std::move(post)]() -> InjectionFailure {
        if (!injector)
            return std::string("Accessibility permission is not granted");
        try {
            post(*injector);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    co_return co_await runtime::onStrand(strand_, std::move(work));
}

asio::awaitable<InjectionFailure> InjectorSink::pointer(PointerInputEvent event, std::uint32_t displayID) {
    Post post = [event, displayID](InputInjector& injector) {
        injector.inject(event, displayID);
    };
    co_return co_await inject(std::move(post));
}

asio::awaitable<InjectionFailure> InjectorSink::keyboard(KeyboardInputEvent event, std::optional<std::string> text) {
    Post post = [event = std::move(event), text = std::move(text)](InputInjector& injector) {
        injector.inject(event, text);
    };
    co_return co_await inject(std::move(post));
}

asio::awaitable<InjectionFailure> InjectorSink::scroll(ScrollInputEvent event) {
    Post post = [event](InputInjector& injector) {
        injector.inject(event);
    };
    co_return co_await inject(std::move(post));
}

asio::awaitable<InjectionFailure> InjectorSink::type(std::vector<BrowserInput::TypedKey> keys) {
    Post post = [keys = std::move(keys)](InputInjector& injector) {
        for (const BrowserInput::TypedKey& key : keys) {
            KeyboardInputEvent event;
            event.hidUsage = key.hidUsage;
            const std::optional<std::string> characters =
                key.text.empty() ? std::nullopt : std::optional<std::string>(key.text);
            try {
                event.isDown = true;
                injector.inject(event, characters);
                event.isDown = false;
                injector.inject(event, std::nullopt);
            } catch (const std::exception&) {
                // A character that cannot be typed is left out.
            }
        }
    };
    co_return co_await inject(std::move(post));
}

asio::awaitable<InjectionFailure> InjectorSink::releaseAll() {
    Post post = [](InputInjector& injector) {
        injector.releaseAll();
    };
    co_return co_await inject(std::move(post));
}

asio::awaitable<std::optional<input::ScreenPoint>> InjectorSink::pointerLocation() {
    // Read on the strand, as every call on the injector is.
    std::function<std::optional<input::ScreenPoint>()> where = [injector = injector_]() -> std::optional<input::ScreenPoint> {
        return injector ? injector->pointerLocation() : std::nullopt;
    };
    co_return co_await runtime::onStrand(strand_, std::move(where));
}

} // namespace orvant
