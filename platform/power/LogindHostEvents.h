#pragma once

#include "platform/power/HostEventHub.h"
#include "platform/power/LogindBus.h"

#include <string>
#include <thread>

struct sd_bus_message;

namespace orvant::power {

// Host events from logind: PrepareForSleep gives willSleep and didWake; the session's Lock and Unlock
// signals and its LockedHint give the lock state; its Active property turning true gives sessionActive.
// Without a login session the lock state is the screen saver service's (org.freedesktop.ScreenSaver on the
// session bus: GetActive, then ActiveChanged).
// Construction connects and subscribes before it returns, then a thread of its own reads the bus. Without
// a reachable logind it logs that once and reports nothing (the screen then reads as unlocked).
class LogindHostEvents final : public HostEvents {
public:
    explicit LogindHostEvents(LogindSettings settings);
    ~LogindHostEvents() override;

    void addObserver(std::weak_ptr<HostEventObserver> observer) override {
        hub_.addObserver(std::move(observer));
    }
    void removeObserver(const HostEventObserver* observer) override { hub_.removeObserver(observer); }
    bool isScreenLocked() const override { return hub_.isScreenLocked(); }

    // The session object watched, empty when none was found.
    const std::string& sessionPath() const { return sessionPath_; }

    // Bus callbacks, public only for the C trampolines.
    void prepareForSleep(bool sleeping);
    void lockSignal(bool locked) { hub_.setScreenLocked(locked); }
    void sessionPropertiesChanged(sd_bus_message* message);

private:
    void subscribe();
    void watchScreenSaver(const LogindSettings& settings);
    void readLoop(std::stop_token stop);

    HostEventHub hub_;
    BusPtr bus_;
    BusPtr screenSaverBus_;
    std::string sessionPath_;
    bool sessionActive_ = false; // touched by the reader thread only, after construction
    int wakeDescriptor_ = -1;
    std::jthread reader_;
};

} // namespace orvant::power
