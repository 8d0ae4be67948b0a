#pragma once

#include <map>
#include <mutex>
#include <string>

namespace orvant {

// How many of something each peer address holds at once (connections in their handshake, media candidates
// waiting for their bind), up to a limit, so one stranger cannot take them all. Any thread.
class PerAddressLimit {
public:
    explicit PerAddressLimit(int limit)
        : limit_(limit) {}

    // Counts one more for `address`; false, counting nothing, when it holds the limit already.
    bool take(const std::string& address) {
        std::lock_guard guard(lock_);
        int& count = counts_[address];
        if (count >= limit_)
            return false;
        ++count;
        return true;
    }

    void giveBack(const std::string& address) {
        std::lock_guard guard(lock_);
        auto entry = counts_.find(address);
        if (entry != counts_.end() && --entry->second <= 0)
            counts_.erase(entry);
    }

private:
    const int limit_;
    std::mutex lock_;
    std::map<std::string, int> counts_; // guarded by lock_
};

} // namespace orvant
