#pragma once

#include "platform/runtime/testing/FakeClock.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "rendezvous/PasswordManager.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace orvant::testing {

// The main thread of a test: work posted from any thread waits until the test runs it, on its own thread.
class ManualMainQueue {
public:
    void post(std::function<void()> work) {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(work));
    }
    // Runs what is waiting, and what that posts; returns how many ran.
    std::size_t drain() {
        std::size_t count = 0;
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(lock_);
                if (jobs_.empty()) {
                    return count;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            running_ = true;
            job();
            running_ = false;
            ++count;
        }
    }
    // Whether the test is running posted work right now.
    bool isRunning() const { return running_; }

private:
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

// The countdown's ticker, ticked by the test.
class ManualTicker {
public:
    struct Handle final : PasswordManager::Ticker {
        explicit Handle(ManualTicker& owner)
            : owner_(owner) {}
        ~Handle() override { owner_.active_ = false; }
        ManualTicker& owner_;
    };

    std::unique_ptr<PasswordManager::Ticker> start(std::function<void()> tick) {
        tick_ = std::move(tick);
        active_ = true;
        ++starts_;
        return std::make_unique<Handle>(*this);
    }
    void tick() const {
        ASSERT_TRUE(active_) << "no countdown runs";
        tick_();
    }
    bool isActive() const { return active_; }
    int starts() const { return starts_; }

private:
    std::function<void()> tick_;
    bool active_ = false;
    int starts_ = 0;
};

// A password manager on its own store, tokens, settings file, unattended file, clock and main queue.
class PasswordManagerTest : public ::testing::Test {
protected:
    PasswordManager::Environment environment() {
        return PasswordManager::Environment{
            store_,
            tokens_,
            settings_,
            UnattendedPasswordStore(unattendedFile()),
            clock_,
            [this](std::function<void()> work) { main_.post(std::move(work)); },
            [this](std::function<void()> tick) { return ticker_.start(std::move(tick)); },
        };
    }
    std::shared_ptr<PasswordManager> makeManager() { return PasswordManager::create(environment()); }

    std::filesystem::path unattendedFile() const {
        return folder_.path() / "Orvant" / "Unattended Access Hash.txt";
    }
    std::string current() const { return manager_->currentTemporaryPassword().value(); }
    // What a browser's check answers (the store is what verifyPasswordDirect uses in the process).
    PasswordVerificationResult check(std::string_view input) { return store_.verifyPassword(input); }

    TemporaryFolder folder_;
    std::shared_ptr<runtime::testing::FakeClock> clock_ = std::make_shared<runtime::testing::FakeClock>();
    SessionResumeTokens tokens_{clock_};
    PasswordAuthStore store_{tokens_, clock_};
    system::SettingsStore settings_{folder_.path() / "config" / "settings.json"};
    ManualMainQueue main_;
    ManualTicker ticker_;
    std::shared_ptr<PasswordManager> manager_ = makeManager();
};

} // namespace orvant::testing
