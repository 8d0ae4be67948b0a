/*
 * Keeps a first-in, first-out list behind one mutex, which each method holds for its whole body.
 */
#include "server-core/native/ServerClipboardTracker.h"

#include <algorithm>

namespace orvant {

void ServerClipboardTracker::recordApplied(std::int64_t changeCount) {
    std::lock_guard guard(lock_);
    applied_.push_back(changeCount);
    // One entry is added per call, so dropping one is enough: the 21st pushes out the first. A
    // repeated count takes a second slot.
    if (applied_.size() > capacity)
        applied_.pop_front();
}

bool ServerClipboardTracker::contains(std::int64_t changeCount) const {
    std::lock_guard guard(lock_);
    return std::find(applied_.begin(), applied_.end(), changeCount) != applied_.end();
}

std::size_t ServerClipboardTracker::count() const {
    std::lock_guard guard(lock_);
    return applied_.size();
}

} // namespace orvant
