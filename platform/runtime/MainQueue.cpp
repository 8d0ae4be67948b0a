/*
 * Work goes to the installed poster, or to a lazily created serial queue while there is none. The
 * choice is made at each call, so work queued before an install still runs on the fallback.
 */
#include "platform/runtime/MainQueue.h"

#include "platform/runtime/SerialQueue.h"

#include <mutex>

namespace orvant::runtime {
namespace {

struct MainState {
    std::mutex lock;
    MainQueue::Poster poster;
    MainQueue::IsCurrent isCurrent;
};

MainState& mainState() {
    static MainState state;
    return state;
}

const SerialQueue& fallbackQueue() {
    static const SerialQueue queue("main");
    return queue;
}

} // namespace

void MainQueue::install(Poster poster, IsCurrent isCurrent) {
    std::lock_guard guard(mainState().lock);
    mainState().poster = std::move(poster);
    mainState().isCurrent = std::move(isCurrent);
}

bool MainQueue::isCurrent() {
    IsCurrent isCurrent;
    {
        std::lock_guard guard(mainState().lock);
        if (!mainState().poster) {
            return fallbackQueue().isCurrent();
        }
        // Copied out so the callback runs unlocked; one that called back into MainQueue would
        // otherwise deadlock.
        isCurrent = mainState().isCurrent;
    }
    // A poster installed without isCurrent makes this false on every thread.
    return isCurrent && isCurrent();
}

void MainQueue::async(Work work) {
    Poster poster;
    {
        std::lock_guard guard(mainState().lock);
        poster = mainState().poster;
    }
    if (poster) {
        poster(std::move(work));
    } else {
        fallbackQueue().async(std::move(work));
    }
}

} // namespace orvant::runtime
