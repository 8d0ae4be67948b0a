#include "platform/codec/ParallelBands.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace orvant {

void forEachBand(std::size_t count, unsigned bands,
                 const std::function<void(std::size_t, std::size_t)>& work) {
    const std::size_t used = std::clamp<std::size_t>(bands, 1, std::max<std::size_t>(count, 1));
    const std::size_t size = (count + used - 1) / used;
    std::vector<std::jthread> workers;
    for (std::size_t band = 1; band < used; ++band) {
        const std::size_t begin = std::min(count, band * size);
        workers.emplace_back(work, begin, std::min(count, begin + size));
    }
    work(0, std::min(count, size));
}

} // namespace orvant
