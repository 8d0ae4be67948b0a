/*
 * Keeps inhibitor locks in memory. Taking a lock adds an entry to a list shared by the inhibitor
 * and its locks, and destroying the lock takes that entry out, so the list is what a test sees as
 * held. A holder named in `refuse` gets an exception before the list is touched.
 */
#pragma once

#include "platform/power/PowerPlatformError.h"
#include "platform/power/SleepInhibitor.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orvant::power::testing {

// Inhibitor locks kept in a list; `refuse` names holders whose locks fail.
class FakeSleepInhibitor final : public SleepInhibitor {
public:
    struct Held {
        InhibitWhat what;
        std::string who;
        std::string why;
    };

    std::unique_ptr<InhibitorLock> inhibit(InhibitWhat what, const std::string& who,
                                           const std::string& why) override {
        if (refuse.count(who))
            throw PowerPlatformError::inhibitRefused("refused by the test");
        auto lock = std::make_unique<Lock>(state_, Held{what, who, why});
        return lock;
    }

    // The locks held now, oldest first.
    std::vector<Held> held() const {
        std::vector<Held> result;
        for (const auto& [id, held] : state_->held)
            result.push_back(held);
        return result;
    }
    std::vector<std::string> heldWho() const {
        std::vector<std::string> result;
        for (const auto& held : held())
            result.push_back(held.who);
        return result;
    }

    std::set<std::string> refuse;

private:
    struct State {
        std::vector<std::pair<int, Held>> held;
        int nextId = 0;
    };
    class Lock final : public InhibitorLock {
    public:
        Lock(std::shared_ptr<State> state, Held held)
            : state_(std::move(state))
            , id_(state_->nextId++) {
            state_->held.emplace_back(id_, std::move(held));
        }
        ~Lock() override {
            // Goes by id because two locks may have the same what, who and why. With 0, 1 and 2
            // held, releasing 1 leaves 0 and 2 in their order.
            std::erase_if(state_->held, [this](const auto& entry) { return entry.first == id_; });
        }

    private:
        std::shared_ptr<State> state_;
        int id_;
    };

    // Shared ownership lets a lock be released after the inhibitor is gone.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvant::power::testing
