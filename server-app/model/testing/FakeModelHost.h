/*
 * Stands in for the real host in tests: `host` builds a set of callbacks that count or store calls
 * and answer from plain fields. A test sets fields, drives the model, then reads the records.
 * Background work is queued and not run, and change callbacks are kept for the test to call, so
 * nothing happens until the test asks for it. There is no locking, so calls and checks belong on
 * one thread.
 */
#pragma once

#include "server-app/model/ModelHost.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
    std::vector<bool> temporaryPasswordRotations; // each with its grace flag
    int resumeTokenRevocations = 0;
    int failedAttemptResets = 0;
    int sessionDisconnects = 0;
    // Both values start as true, so a test of a missing permission has to clear one.
    DisplayPermissions permissions{true, true};
    int permissionReads = 0;
    // What the real checks give when a file is refused; none: ready.
    std::optional<std::string> tlsIdentityFailure;
    std::optional<std::string> hostKeyFailure;
    std::vector<std::string> clipboard;
    std::vector<NetworkInterfaceInfo> interfaces;
    int interfaceReads = 0;
    // What the path monitor calls; set while one runs.
    std::function<void()> pathChanged;
    // Each call adds an entry, repeats included, so a test can see the order of switches and any
    // needless one.
    std::vector<bool> relayHosting;
    bool relayConfigured = true;
    // Background work waits here until the test runs it (runBackground), so each step is seen.
    std::vector<std::function<void()>> background;

    // Runs the background work queued so far, and what it queues meanwhile.
    void runBackground() {
        // Runs in the order queued. Work that queues itself again each time would keep this loop
        // from ending.
        while (!background.empty()) {
            // Moved out and erased before it runs, because the work may append to `background`;
            // that can reallocate the vector and would leave a reference to its front element
            // dangling.
            auto work = std::move(background.front());
            background.erase(background.begin());
            work();
        }
    }

    // The callbacks capture `this`, so the fake must stay in place and outlive each ModelHost made
    // here. Hosts from several calls share the same fields and records.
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
            // Thrown before `autostart` changes, so the setting stays as it was. The failure is
            // not cleared by the throw: later switch-ons fail too until the test resets it, while
            // switching off still works.
            if (enabled && autostartFailure) {
                throw *autostartFailure;
            }
            autostart = enabled;
        };
        host.observeAutostart = [this](std::function<void()> changed) -> std::unique_ptr<ModelHost::Observation> {
            // Setting `autostart` does not call this. A test that plays an outside change sets the
            // field and then calls `autostartChanged` itself.
            autostartChanged = std::move(changed);
            // Null because there is no watch to end; the stored callback stays until it is
            // replaced.
            return nullptr;
        };
        host.isRemoteSession = [this] {
            return remoteSession;
        };
        host.regenerateTemporaryPassword = [this](bool grace) {
            temporaryPasswordRotations.push_back(grace);
        };
        host.revokeSessionResumeTokens = [this] {
            ++resumeTokenRevocations;
        };
        host.resetFailedAttempts = [this] {
            ++failedAttemptResets;
        };
        host.onSessionDisconnected = [this] {
            ++sessionDisconnects;
        };
        host.readPermissions = [this] {
            ++permissionReads;
            return permissions;
        };
        // The label passed in is ignored. The answer is the field's value at the time of the call,
        // so a test can change it between two start-ups.
        host.ensureTLSIdentity = [this](std::string_view) {
            return tlsIdentityFailure;
        };
        host.ensureHostIdentityKey = [this] {
            return hostKeyFailure;
        };
        // Returning without running the work lets a test look at the state between the request and
        // its completion.
        host.runInBackground = [this](std::function<void()> work) {
            background.push_back(std::move(work));
        };
        host.detectNetworkInterfaces = [this] {
            ++interfaceReads;
            return interfaces;
        };
        // As with autostart, a test reports a network change by editing `interfaces` and then
        // calling `pathChanged`.
        host.startPathMonitor = [this](std::function<void()> changed) -> std::unique_ptr<ModelHost::Observation> {
            pathChanged = std::move(changed);
            return nullptr;
        };
        // A fixed nine-digit text in groups, so expected strings in tests do not depend on the
        // machine.
        host.groupedDeviceID = [] {
            return std::string("123 456 789");
        };
        host.setRelayHosting = [this](bool hosting) {
            relayHosting.push_back(hosting);
        };
        host.isRelayConfigured = [this] {
            return relayConfigured;
        };
        host.copySecretToClipboard = [this](const std::string& secret) {
            clipboard.push_back(secret);
        };
        return host;
    }
};

} // namespace orvant
