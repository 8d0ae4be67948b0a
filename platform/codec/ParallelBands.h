#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <type_traits>
#include <vector>

namespace orvant {

// Splits [0, count) into at most `bands` contiguous ranges and runs `work(begin, end)` on each, the
// first on the calling thread, the others on workers that start with the first run and then wait for
// the next one: a frame's conversion costs two futex wake-ups per worker, not a thread start.
// One run at a time; the destructor ends the workers.
class ParallelBands {
public:
    explicit ParallelBands(unsigned bands);
    ~ParallelBands();
    ParallelBands(const ParallelBands&) = delete;
    ParallelBands& operator=(const ParallelBands&) = delete;

    unsigned bands() const { return bands_; }

    template <class Work> void run(std::size_t count, const Work& work) {
        using Callable = std::remove_reference_t<decltype(work)>;
        dispatch(count, &invoke<Callable>, &work);
    }

private:
    using Function = void (*)(const void*, std::size_t, std::size_t);

    template <class Callable> static void invoke(const void* work, std::size_t begin, std::size_t end) {
        (*static_cast<Callable*>(work))(begin, end);
    }

    void dispatch(std::size_t count, Function function, const void* work);
    void startWorkers();
    void serve(unsigned band);
    void runBand(unsigned band) const;

    const unsigned bands_;
    std::vector<std::jthread> workers_;

    // The job, written before `generation_` moves on and read by workers after they see it move.
    Function function_ = nullptr;
    const void* work_ = nullptr;
    std::size_t count_ = 0;
    std::size_t used_ = 0;
    std::size_t size_ = 0;
    bool stopping_ = false;
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint32_t> pending_{0};
};

} // namespace orvant
