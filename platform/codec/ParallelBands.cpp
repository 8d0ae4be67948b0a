/*
 * Hands one job at a time to parked threads through two atomics. dispatch writes the job fields
 * and pending_, then advances generation_; each worker wakes in serve, runs its band if it has one
 * and counts pending_ down. The caller runs band 0 itself and returns once pending_ is zero, so
 * the next job can overwrite the fields without a lock.
 */
#include "platform/codec/ParallelBands.h"

#include <algorithm>
#include <pthread.h>

namespace orvant {

ParallelBands::ParallelBands(unsigned bands)
    : bands_(std::max(1u, bands)) {}

ParallelBands::~ParallelBands() {
    if (workers_.empty()) {
        return;
    }
    // Set before generation_ advances, so that woken workers see it and leave; clearing the vector
    // then joins them.
    stopping_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    workers_.clear();
}

void ParallelBands::startWorkers() {
    workers_.reserve(bands_ - 1);
    for (unsigned band = 1; band < bands_; ++band) {
        workers_.emplace_back([this, band] {
            pthread_setname_np(pthread_self(), "orvant-bands");
            serve(band);
        });
    }
}

void ParallelBands::dispatch(std::size_t count, Function function, const void* work) {
    const std::size_t used = std::clamp<std::size_t>(bands_, 1, std::max<std::size_t>(count, 1));
    const std::size_t size = (count + used - 1) / used;
    if (used == 1) {
        function(work, 0, count);
        return;
    }
    if (workers_.empty()) {
        startWorkers();
    }
    function_ = function;
    work_ = work;
    count_ = count;
    used_ = used;
    size_ = size;
    // Every worker acknowledges every run, used or not, so none still reads this job once it returns.
    pending_.store(static_cast<std::uint32_t>(workers_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    runBand(0);
    for (std::uint32_t left = pending_.load(std::memory_order_acquire); left != 0;
         left = pending_.load(std::memory_order_acquire)) {
        pending_.wait(left, std::memory_order_acquire);
    }
}

void ParallelBands::runBand(unsigned band) const {
    // The clamps keep late bands in range: 5 items over 4 bands give size_ 2, so band 3 would
    // begin at 6 and gets the empty range [5, 5) instead.
    const std::size_t begin = std::min(count_, band * size_);
    function_(work_, begin, std::min(count_, begin + size_));
}

void ParallelBands::serve(unsigned band) {
    // Zero is the count before the first run, so a thread that starts late does not sleep through
    // it.
    std::uint32_t seen = 0;
    for (;;) {
        generation_.wait(seen, std::memory_order_acquire);
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_) {
            return;
        }
        if (band < used_) {
            runBand(band);
        }
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            pending_.notify_one();
        }
    }
}

} // namespace orvant
