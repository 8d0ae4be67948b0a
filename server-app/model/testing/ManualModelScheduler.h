#pragma once

#include "server-app/model/ModelScheduler.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>

namespace orvant {

// A model scheduler whose time moves only by advance(): delayed work runs in due order inside advance(),
// posts run in runPosted() (and in advance()). Posts may come from any thread; the rest is the test's
// thread.
class ManualModelScheduler final : public ModelScheduler {
public:
    std::unique_ptr<Pending> after(std::chrono::milliseconds delay, Work work) override {
        auto id = nextId_++;
        timers_->emplace(Key{now_ + delay, id}, std::move(work));
        return std::make_unique<Handle>(timers_, Key{now_ + delay, id});
    }

    void post(Work work) override {
        std::lock_guard lock(postLock_);
        posted_.push_back(std::move(work));
        postArrived_.notify_all();
    }

    // Waits until work is posted from another thread; false after 20 s (a hang guard only).
    bool waitForPost() {
        std::unique_lock lock(postLock_);
        return postArrived_.wait_for(lock, std::chrono::seconds(20), [this] { return !posted_.empty(); });
    }

    // Runs posted work until none is left, including work posted meanwhile.
    void runPosted() {
        for (;;) {
            Work work;
            {
                std::lock_guard lock(postLock_);
                if (posted_.empty()) {
                    return;
                }
                work = std::move(posted_.front());
                posted_.pop_front();
            }
            work();
        }
    }

    // Moves time on by `duration`, running the posts and every timer that falls due, in time order.
    void advance(std::chrono::milliseconds duration) {
        auto target = now_ + duration;
        runPosted();
        while (!timers_->empty() && timers_->begin()->first.due <= target) {
            auto entry = timers_->begin();
            now_ = entry->first.due;
            auto work = std::move(entry->second);
            timers_->erase(entry);
            work();
            runPosted();
        }
        now_ = target;
    }

    std::chrono::milliseconds now() const { return now_; }
    std::size_t pendingPosts() {
        std::lock_guard lock(postLock_);
        return posted_.size();
    }
    std::size_t pendingTimers() const { return timers_->size(); }

private:
    struct Key {
        std::chrono::milliseconds due;
        std::uint64_t id;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    using Timers = std::map<Key, Work>;

    class Handle final : public Pending {
    public:
        Handle(std::weak_ptr<Timers> timers, Key key)
            : timers_(std::move(timers))
            , key_(key) {}
        ~Handle() override {
            if (auto timers = timers_.lock()) {
                timers->erase(key_);
            }
        }

    private:
        std::weak_ptr<Timers> timers_;
        Key key_;
    };

    std::chrono::milliseconds now_{0};
    std::uint64_t nextId_ = 0;
    std::shared_ptr<Timers> timers_ = std::make_shared<Timers>();
    std::mutex postLock_;
    std::condition_variable postArrived_;
    std::deque<Work> posted_;
};

} // namespace orvant
