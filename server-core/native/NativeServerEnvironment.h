#pragma once

#include "input/InputInjector.h"
#include "platform/network/ServiceAdvertiser.h"
#include "platform/runtime/Clock.h"
#include "server-core/capture/CapturePipeline.h"
#include "server-core/clipboard/Pasteboard.h"
#include "server-core/display/DisplayProvisioningEnvironment.h"
#include "server-core/native/NativeControlInputLoop.h"
#include "server-core/native/ReceivedFileStore.h"
#include "server-core/power/SessionPowerEvents.h"
#include "session/LoginAttemptGate.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace orvant {

// How long a native session may take for each step before it is given up.
struct NativeServerTimings {
    // The whole handshake, hello to session-ready: a peer that connects and stays silent frees the slot.
    std::chrono::seconds handshake{20};
    // From the connection to the viewer's first frame: a stranger that opens a connection and sends
    // nothing holds it no longer than this.
    std::chrono::seconds firstFrame{5};
    std::chrono::seconds mediaConnection{15};
    // Each media candidate's bind.
    std::chrono::seconds mediaCandidate{3};
    double shareableDisplaySeconds = 15.0;
};

// What the native server works with. The login lock-out comes from the owner (the host's one lock-out,
// which the browser logins share); every other member left empty takes the process's own: the display
// provisioner's environment, the power assertion manager, the restart service, the capture pipeline of the
// session's display, an injector on $DISPLAY, DNS-SD through Avahi, the downloads folder, real time. The
// pasteboard comes from the application (none: the clipboard is not followed).
struct NativeServerEnvironment {
    const DisplayProvisioningEnvironment* displays = nullptr;
    SessionPowerEvents* power = nullptr;
    std::shared_ptr<LoginAttemptGate> logins;
    std::shared_ptr<Pasteboard> pasteboard;
    RestartPerformer restart;
    CapturePipelineFactory makeCapture;
    std::shared_ptr<InputInjector> injector;
    // Whether input can be injected, as the session-ready message tells the viewer.
    std::function<bool()> accessibilityGranted;
    std::shared_ptr<ServiceAdvertiser> advertiser;
    std::function<std::filesystem::path()> downloadsFolder;
    ReceivedFileLimits fileLimits;
    // Deadlines and waits, and the calendar received files are named by.
    runtime::Clock* clock = nullptr;
    NativeServerTimings timings;

    // This environment with every empty member filled in; throws std::invalid_argument without `logins`.
    NativeServerEnvironment completed() const;
};

} // namespace orvant
