/*
 * Stands in for the real adapter in tests, mirroring its displays into a fake server's list so
 * that code watching the list sees them come and go. create records the request, checks it, picks
 * an ID and returns that number dressed as a handle, which displayID and release turn back into
 * the ID. One mutex guards the records and the refusal; the two switches are atomics, set without
 * it.
 */
#pragma once

#include "platform/display/testing/FakeDisplayServer.h"
#include "virtual-display/VirtualDisplayAdapter.h"
#include "virtual-display/VirtualDisplayDescriptor.h"
#include "virtual-display/VirtualDisplayError.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace orvant::testing {

// Virtual displays that exist only in a FakeDisplayServer: each created display joins its list (unless told
// not to) to the right of what is there, and leaves it on release. Requests are checked as the real adapter
// checks them; every create and release is recorded.
class FakeVirtualDisplayAdapter final : public VirtualDisplayAdapter {
public:
    // The arguments of one create call, kept whether or not it succeeded.
    struct Request {
        std::uint32_t width, height, refreshRate, scale, serialNumber;
        double pixelsPerInch;
    };

    explicit FakeVirtualDisplayAdapter(display::testing::FakeDisplayServer& displays)
        : displays_(displays) {}

    void setAvailable(bool available) { available_ = available; }
    // Created displays never show up in the display list.
    void setDisplaysAppear(bool appear) { appear_ = appear; }
    // The next creations fail as the display server refusing them would.
    void setRefusal(std::optional<VirtualDisplayErrorCase> refusal) {
        std::lock_guard guard(lock_);
        // Stays in force for later creations until cleared with nullopt.
        refusal_ = refusal;
    }

    // Returns a copy, so a test can look through it while other threads go on creating.
    std::vector<Request> requests() const {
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

    OVVirtualDisplayRef create(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                               std::uint32_t scale, std::uint32_t serialNumber, OVVirtualDisplayError* error,
                               double pixelsPerInch) override {
        std::lock_guard guard(lock_);
        // Recorded before the checks, so a refused request is listed too and uses up an ID.
        requests_.push_back({width, height, refreshRate, scale, serialNumber, pixelsPerInch});
        try {
            // A temporary made only for its checks. It runs before the refusal is looked at, so a
            // bad size gives code 2 whatever refusal is set.
            VirtualDisplayDescriptor(width, height, refreshRate, scale, serialNumber, pixelsPerInch);
            if (refusal_) {
                throw VirtualDisplayError(*refusal_);
            }
        } catch (const VirtualDisplayError& refusal) {
            if (error != nullptr) {
                error->code = refusal.code();
                std::snprintf(error->message, sizeof error->message, "%s", refusal.what());
            }
            return nullptr;
        }
        // The first request gets 1001. Counting requests, not live displays, keeps an ID from
        // coming back after a release.
        const std::uint32_t id = 1000 + static_cast<std::uint32_t>(requests_.size());
        std::int64_t left = 0;
        for (const auto& shown : displays_.displays()) {
            // Finds the rightmost edge: with displays ending at 1920 and 4480 the new one starts
            // at 4480, and with an empty list at 0.
            left = std::max(left, shown.bounds.right());
        }
        // Entered even when the display is not to appear, so liveDisplays counts it either way.
        live_[id] = {id, {static_cast<std::int32_t>(left), 0, width, height}};
        if (appear_) {
            displays_.add(live_[id]);
        }
        // The handle points at no object: it must not be dereferenced or given to the real
        // OVVirtualDisplay functions.
        return reinterpret_cast<OVVirtualDisplayRef>(static_cast<std::uintptr_t>(id));
    }

    std::uint32_t displayID(OVVirtualDisplayRef display) override {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(display));
    }

    void release(OVVirtualDisplayRef display) override {
        if (display == nullptr) {
            return;
        }
        std::lock_guard guard(lock_);
        ++releases_;
        // displayID takes no lock, so it can be called here; a method that locks would deadlock on
        // this non-recursive mutex.
        live_.erase(displayID(display));
        displays_.remove(displayID(display));
    }

private:
    // Not owned; the server must outlive this adapter.
    display::testing::FakeDisplayServer& displays_;
    mutable std::mutex lock_;
    std::atomic<bool> available_{true};
    std::atomic<bool> appear_{true};
    std::optional<VirtualDisplayErrorCase> refusal_;
    std::vector<Request> requests_;
    std::map<std::uint32_t, display::ShareableDisplay> live_;
    int releases_ = 0;
};

} // namespace orvant::testing
