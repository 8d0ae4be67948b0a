#pragma once

#include "platform/runtime/Clock.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// The tools a restart runs; settings so that tests run stubs.
struct AuthRestartSettings {
    std::filesystem::path sudoPath = "/usr/bin/sudo";
    std::filesystem::path systemctlPath = "/usr/bin/systemctl";

    // The system's tools; test setting: with OV_TEST_RESTART_TOOLS naming a folder in the environment
    // the host was started with, that folder's "sudo" and "systemctl" instead. Nothing a viewer sends or
    // the settings hold changes them. Only an absolute folder can run (tools are started by absolute
    // path only): any other value makes every restart fail rather than fall back to the system's.
    static AuthRestartSettings fromEnvironment();
};

// Restarts the machine on a viewer's request, authorised with the administrator password, which only
// ever reaches sudo's standard input. There is no full-disk-encryption unlock on Linux, so the plain
// restart is the one path. Every call blocks its thread while sudo runs, so callers run it off the shared
// pool. One restart runs at a time (every viewer's requests share the process's manager), and a sudo that
// has not ended within `childTimeout` on `clock` is ended.
class AuthRestartManager {
public:
    static constexpr std::chrono::seconds childTimeout{60};

    static AuthRestartManager& shared();

    explicit AuthRestartManager(AuthRestartSettings settings = {},
                                runtime::Clock& clock = runtime::Clock::system());
    AuthRestartManager(const AuthRestartManager&) = delete;
    AuthRestartManager& operator=(const AuthRestartManager&) = delete;

    // The login name the host process runs as.
    std::string currentUser() const;
    bool isFileVaultActive() const { return false; }
    bool supportsAuthRestart() const { return false; }

    // Checks the password with sudo once and, when it is right, hands the reboot to systemd; returns the
    // text for the viewer or throws AuthRestartError (alreadyRunning at once while another call runs,
    // timedOut for a sudo that hung). A wrong password costs exactly one sudo failure.
    std::string performAuthRestart(const std::optional<std::string>& username,
                                   const std::optional<std::string>& password, bool reopenWindows) const;

private:
    // Runs sudo with `arguments` and the password on standard input; throws the classified failure.
    void runSudo(const std::vector<std::string>& arguments, std::string_view password) const;

    AuthRestartSettings settings_;
    runtime::Clock& clock_;
    mutable std::atomic<bool> running_{false};
};

// Whether `name` is shaped like a login name (letters, digits, "_", "-", "." and a final "$", first a
// letter or "_", at most 32 bytes) and names an account in the password database.
bool isLocalAccountName(std::string_view name);

} // namespace orvant
