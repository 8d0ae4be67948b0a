#pragma once

#include "platform/runtime/MainQueueObservers.h"
#include "platform/system/AutostartEntry.h"

#include <filesystem>
#include <memory>
#include <string>

namespace orvant {

// Told on the main queue after launch at login was switched on or off.
class AutoLaunchObserver {
public:
    virtual ~AutoLaunchObserver() = default;
    virtual void autoLaunchDidChange() = 0;
};

struct AutoLaunchSettings {
    std::string applicationId;     // the entry's file name: the build's application id
    std::filesystem::path program; // empty: this executable
};

// Switches launch at login on and off through the user's XDG autostart entry, which starts the host with
// "--autostart". Stateless apart from its observers; calls run on the caller's thread. The process has one,
// made by its owner with the build's application id.
class AutoLaunchManager {
public:
    // Throws std::invalid_argument without an application id.
    explicit AutoLaunchManager(const AutoLaunchSettings& settings);

    // The entry exists and is not hidden.
    bool isEnabled() const;
    // Writes or removes the entry, then tells the observers. Enabling fails with the file system's error
    // (nothing is told then); disabling never fails.
    void setEnabled(bool enabled);

    void addObserver(std::weak_ptr<AutoLaunchObserver> observer) { observers_.add(std::move(observer)); }
    void removeObserver(const AutoLaunchObserver* observer) { observers_.remove(observer); }

private:
    system::AutostartEntry entry_;
    runtime::MainQueueObservers<AutoLaunchObserver> observers_;
};

} // namespace orvant
