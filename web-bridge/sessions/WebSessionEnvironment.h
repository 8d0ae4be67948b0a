#pragma once

#include "input/InputInjector.h"
#include "input/InputSourceManager.h"
#include "platform/power/HostEvents.h"
#include "platform/runtime/Clock.h"
#include "server-core/capture/CapturePipeline.h"
#include "server-core/clipboard/Pasteboard.h"
#include "server-core/display/DisplayProvisioningEnvironment.h"
#include "server-core/display/SystemCursorTracker.h"
#include "server-core/power/AuthRestartManager.h"
#include "server-core/power/AutoLaunchManager.h"
#include "server-core/power/PowerAssertionManager.h"
#include "web-bridge/http/WebRoutes.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvant {

// The failed-attempt count and lock-out that the coordinator's own password check shares with every other
// login of the host.
struct WebLoginLockout {
    // Seconds the lock-out still lasts, or none.
    std::function<std::optional<int>()> remainingSeconds;
    std::function<void()> recordFailure;
    std::function<void()> recordSuccess;

    // The password manager's.
    static WebLoginLockout passwordManager();
};

// Everything the browser sessions act through, so that tests give fakes. `system()` is the process's own:
// the shared managers, the desktop of $DISPLAY, real time, and the clipboard the application hands in.
struct WebSessionEnvironment {
    runtime::Clock* clock = &runtime::Clock::system();
    // Where the coordinator's own tasks run.
    std::optional<runtime::Executor> executor;

    PowerAssertionManager* power = nullptr;
    // Launch at login, from the process's owner (none: the sessions report it off and leave it).
    AutoLaunchManager* autoLaunch = nullptr;
    const AuthRestartManager* restartInfo = nullptr;
    // Blocks while the restart is handed to the system; run on threads of its own.
    AuthRestartPerformer performAuthRestart;
    std::shared_ptr<InputSourceManager> inputSources;
    SystemCursorTracker* cursor = nullptr;
    std::function<std::shared_ptr<InputInjector>()> makeInjector;
    std::function<bool()> accessibilityGranted;
    const DisplayProvisioningEnvironment* displays = nullptr;
    std::shared_ptr<power::HostEvents> hostEvents;
    // None: the clipboard is not synchronised.
    std::shared_ptr<Pasteboard> pasteboard;
    // None: no capture can be started.
    CapturePipelineFactory makeCapturePipeline;
    WebLoginLockout lockout;
    // Where "debugReport" writes its files (owner-only).
    std::filesystem::path diagnosticsFolder;
    // The private folder for pasted images; empty: $XDG_RUNTIME_DIR/orvant, else a new temporary folder.
    std::filesystem::path pastedImagesFolder;

    // `pasteboard` is the application's clipboard (the Qt application's QtPasteboard, made on its GUI thread
    // with the main queue installed on its event loop); none: the clipboard is not synchronised.
    static WebSessionEnvironment system(std::shared_ptr<Pasteboard> pasteboard);
};

} // namespace orvant
