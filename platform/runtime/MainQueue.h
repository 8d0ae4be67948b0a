#pragma once

#include "platform/runtime/OnStrand.h"

#include <functional>
#include <memory>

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

    // Runs `work` on the main queue and resumes the caller, on its own executor, with its result: the
    // strand hop of OnStrand.h, onto the installed loop or the fallback strand.
    template <class T> static asio::awaitable<T> run(std::function<T()> work) {
        return detail::hop<T>(Submit{}, std::move(work));
    }

private:
    // The poster takes copyable work; the hop's run is move-only, so it travels behind a shared pointer.
    struct Submit {
        template <class Run> void operator()(Run&& run) const {
            auto shared = std::make_shared<std::decay_t<Run>>(std::forward<Run>(run));
            Work job = [shared] {
                (*shared)();
            };
            async(std::move(job));
        }
    };
};

} // namespace orvant::runtime
