/*
 * Keeps a list of advertised services in memory for tests to read. Advertising appends an active
 * entry and returns a registration that remembers its index; destroying the registration marks
 * that entry inactive but leaves it in the list. One mutex guards the list.
 */
#pragma once

#include "platform/network/ServiceAdvertiser.h"

#include <mutex>
#include <vector>

namespace orvant::testing {

// Records what is advertised and whether it still is.
class FakeServiceAdvertiser final : public ServiceAdvertiser {
public:
    struct Entry {
        std::string type;
        std::string name;
        std::uint16_t port = 0;
        bool active = true;
    };

    std::unique_ptr<ServiceRegistration> advertise(const std::string& type, const std::string& name,
                                                   std::uint16_t port) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({type, name, port, true});
        // Still under the lock, so the last index is the entry just added: 0 for the first.
        return std::make_unique<Registration>(*this, entries_.size() - 1);
    }

    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    class Registration final : public ServiceRegistration {
    public:
        Registration(FakeServiceAdvertiser& owner, std::size_t index)
            : owner_(owner)
            , index_(index) {}
        ~Registration() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.entries_[index_].active = false;
        }

    private:
        // A plain reference, used by the destructor: the advertiser must outlive its
        // registrations.
        FakeServiceAdvertiser& owner_;
        // Stays valid because entries are never removed; a pointer to the entry could dangle when
        // the vector grows.
        std::size_t index_;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace orvant::testing
