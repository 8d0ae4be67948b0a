#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvant::testing {

// How long a test waits for what another thread or process does before it counts the wait as failed: a
// guard against a broken test hanging, never a measure of time (a working test is done long before).
inline constexpr std::chrono::seconds eventuallyGuard{20};

// Whether `ready()` comes to hold within the guard. For what nothing notifies (another process, a file, a
// count or state read from outside): checks again after a yield, then after pauses that grow to 5 ms.
template <class Predicate> bool eventually(Predicate ready, std::chrono::milliseconds guard = eventuallyGuard) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + guard;
    std::chrono::microseconds pause{0};
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (pause == 0us)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2 + 1us, 5ms);
    }
    return true;
}

// The same for state behind `lock` that its writers announce on `changed`: `ready()` runs under the lock.
template <class Predicate>
bool eventually(std::mutex& lock, std::condition_variable& changed, Predicate ready,
                std::chrono::milliseconds guard = eventuallyGuard) {
    std::unique_lock held(lock);
    return changed.wait_for(held, guard, ready);
}

} // namespace orvant::testing
