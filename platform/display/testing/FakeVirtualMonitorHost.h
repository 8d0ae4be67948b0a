#pragma once

#include "platform/display/VirtualMonitorHost.h"
#include "platform/display/testing/FakeDisplayServer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace orvant::display::testing {

// Virtual monitors that exist only in a FakeDisplayServer: each added monitor joins its list (unless told
// not to) to the right of what is there, and leaves it on removal. Every add and removal is recorded.
class FakeVirtualMonitorHost final : public VirtualMonitorHost {
public:
    explicit FakeVirtualMonitorHost(FakeDisplayServer& displays)
        : displays_(displays) {}

    void setAvailable(bool available) { available_ = available; }
    // Added monitors never show up in the display list.
    void setDisplaysAppear(bool appear) { appear_ = appear; }
    // The next additions fail as the display server refusing them would.
    void setRefusal(std::optional<VirtualMonitorErrorCase> refusal) {
        std::lock_guard guard(lock_);
        refusal_ = refusal;
    }

    std::vector<VirtualMonitorRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    int releases() const {
        std::lock_guard guard(lock_);
        return releases_;
    }
    std::size_t liveDisplays() const {
        std::lock_guard guard(lock_);
        return live_.size();
    }

    bool isAvailable() override { return available_; }

    VirtualMonitor add(const VirtualMonitorRequest& request) override {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
        if (refusal_) {
            throw VirtualMonitorError(*refusal_);
        }
        const std::uint32_t id = 1000 + static_cast<std::uint32_t>(requests_.size());
        std::int64_t left = 0;
        for (const auto& shown : displays_.displays()) {
            left = std::max(left, shown.bounds.right());
        }
        const VirtualMonitor monitor{id, {static_cast<std::int32_t>(left), 0, request.width, request.height}};
        live_.insert(id);
        if (appear_) {
            displays_.add({id, monitor.bounds});
        }
        return monitor;
    }

    void remove(const VirtualMonitor& monitor) noexcept override {
        std::lock_guard guard(lock_);
        ++releases_;
        live_.erase(monitor.displayID);
        displays_.remove(monitor.displayID);
    }

private:
    FakeDisplayServer& displays_;
    mutable std::mutex lock_;
    std::atomic<bool> available_{true};
    std::atomic<bool> appear_{true};
    std::optional<VirtualMonitorErrorCase> refusal_;
    std::vector<VirtualMonitorRequest> requests_;
    std::set<std::uint32_t> live_;
    int releases_ = 0;
};

} // namespace orvant::display::testing
