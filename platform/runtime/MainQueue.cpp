#include "platform/runtime/MainQueue.h"

#include "platform/runtime/SerialQueue.h"

#include <mutex>

namespace orvant::runtime {
namespace {

struct MainState {
    std::mutex lock;
    MainQueue::Poster poster;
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

void MainQueue::install(Poster poster) {
    std::lock_guard guard(mainState().lock);
    mainState().poster = std::move(poster);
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
