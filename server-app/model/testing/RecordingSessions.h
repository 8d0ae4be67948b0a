/*
 * Stands in for the browser sessions and lets a test wait for what happened to them. handle()
 * counts a channel in, reads its messages until the stream ends and counts it out, while
 * stopSync() only counts. The counters change under one lock and wake the waiting test, so
 * sessions may run on another thread than the test.
 */
#pragma once

#include "web-bridge/sessions/WebSessionCoordinating.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvant::testing {

// Browser sessions that run a channel until its stream ends; a "login" text logs it in.
class RecordingSessions final : public WebSessionCoordinating {
public:
    asio::awaitable<void> handle(std::shared_ptr<WebSocketChannel> channel) override {
        note(&RecordingSessions::started_);
        for (;;) {
            // No message means the stream has ended, the only regular way out of the loop:
            // stopSync() does not end it.
            std::optional<WebSocketMessage> message = co_await channel->incoming()->next({});
            if (!message) {
                break;
            }
            if (message->string() == "login") {
                channel->markAuthenticated();
            }
        }
        note(&RecordingSessions::ended_);
    }
    void stopSync() override {
        // Although the counter is atomic, it changes under the lock, so a waiter cannot miss the
        // wake-up between its check and its sleep.
        std::lock_guard guard(lock_);
        ++stops;
        changed_.notify_all();
    }
    void disconnectAllClients(const std::string&) override {}
    void setServerCursor(bool) override {}
    void notifyAutostartChanged() override {}
    void updateVerifier(PasswordVerifier) override {}
    WebSessionProviders providers() const override { return {}; }
    void setProviders(WebSessionProviders) override {}

    bool waitFor(int RecordingSessions::*counter, int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return this->*counter >= count; });
    }
    // A separate method because waitFor() takes a pointer to an int member and `stops` is an
    // atomic.
    bool waitForStops(int count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return stops >= count; });
    }
    int started_ = 0;
    int ended_ = 0;
    std::atomic<int> stops{0};

private:
    void note(int RecordingSessions::*counter) {
        std::lock_guard guard(lock_);
        ++(this->*counter);
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
};

} // namespace orvant::testing
