#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace orvant {

// The clipboard change counts one session's own writes made, so that its watcher never sends the viewer's
// content back: the last `capacity` of them, oldest forgotten first. Safe from any thread.
class ServerClipboardTracker {
public:
    static constexpr std::size_t capacity = 20;

    void recordApplied(std::int64_t changeCount);
    bool contains(std::int64_t changeCount) const;
    std::size_t count() const;

private:
    mutable std::mutex lock_;
    std::deque<std::int64_t> applied_;
};

} // namespace orvant
