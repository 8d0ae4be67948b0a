/*
 * Stands in for the model's host in tests: host() hands out a ModelHost whose callbacks read and
 * write the fields of this struct. A test sets the answers, gives the host to the model, then
 * checks the recorded policies and counts. The callbacks hold a plain pointer to the struct, so it
 * must outlive the host and stay at its address.
 */
#pragma once

#include "OrvantServerUI/ModelHost.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace orvant {

// Records what the model tells the host and answers from fields the test sets.
struct FakeModelHost {
    BatteryStatus battery;
    std::vector<PowerPolicy> policies;
    int serverStarts = 0;
    int serverStops = 0;
    bool autostart = false;
    // Thrown by the next switch-on when set.
    std::optional<std::filesystem::filesystem_error> autostartFailure;
    std::function<void()> autostartChanged;
    bool remoteSession = false;

    ModelHost host() {
        ModelHost host;
        host.queryBatteryStatus = [this] {
            return battery;
        };
        host.updatePowerPolicy = [this](const PowerPolicy& policy) {
            policies.push_back(policy);
        };
        host.serverStarted = [this] {
            ++serverStarts;
        };
        host.serverStopped = [this] {
            ++serverStops;
        };
        host.isAutostartEnabled = [this] {
            return autostart;
        };
        host.setAutostartEnabled = [this](bool enabled) {
            // Throws before autostart is assigned, so the old value stays; switching off ignores
            // the failure.
            if (enabled && autostartFailure) {
                throw *autostartFailure;
            }
            autostart = enabled;
        };
        host.observeAutostart = [this](std::function<void()> changed) -> std::unique_ptr<ModelHost::Observation> {
            // Kept so that a test can signal a change by calling it; setting autostart here does
            // not.
            autostartChanged = std::move(changed);
            return nullptr;
        };
        host.isRemoteSession = [this] {
            return remoteSession;
        };
        return host;
    }
};

} // namespace orvant
