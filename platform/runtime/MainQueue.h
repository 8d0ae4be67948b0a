#pragma once

#include "platform/runtime/Suspend.h"

#include <functional>
#include <type_traits>

namespace orvant::runtime {

// The one serial context for the model, the pasteboard, input sources and display provisioning. The
// application installs its UI event loop; until then (tests, headless runs) a strand of the pool serves.
class MainQueue {
public:
    using Work = std::function<void()>;
    using Poster = std::function<void(Work)>;
    using IsCurrent = std::function<bool()>;

    // `isCurrent` tells whether the calling thread is running the installed loop's work.
    static void install(Poster poster, IsCurrent isCurrent = {});
    static void async(Work work);
    // Whether the caller runs on the main queue; work that must stay there checks this first.
    static bool isCurrent();

    // Runs `work` on the main queue and resumes the caller, on its own executor, with its result.
    template <class T> static asio::awaitable<T> run(std::function<T()> work) {
        if constexpr (std::is_void_v<T>) {
            std::function<Unit()> wrapped = [work = std::move(work)] {
                work();
                return Unit{};
            };
            co_await run<Unit>(std::move(wrapped));
        } else {
            RunOnMain<T> registration{std::move(work)};
            co_return co_await suspend<T>(std::move(registration));
        }
    }

private:
    template <class T> struct RunOnMain {
        std::function<T()> work;
        void operator()(ResumerPtr<T> resumer) {
            std::shared_ptr<Resumer<T>> shared(std::move(resumer));
            Work job = [work = std::move(work), shared] {
                try {
                    shared->resumeWith(work());
                } catch (...) {
                    shared->fail(std::current_exception());
                }
            };
            async(std::move(job));
        }
    };
};

} // namespace orvant::runtime
