#pragma once

#include <cstddef>
#include <functional>

namespace orvant {

// Splits [0, count) into at most `bands` contiguous ranges and runs `work(begin, end)` on each, the
// first on the calling thread, the others on threads of their own; returns when all are done.
void forEachBand(std::size_t count, unsigned bands,
                 const std::function<void(std::size_t, std::size_t)>& work);

} // namespace orvant
