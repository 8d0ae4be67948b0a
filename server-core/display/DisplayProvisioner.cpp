/*
 * Finds a display to capture: a virtual monitor made to the offer, or a physical display when that
 * was chosen or the virtual one fails. provision() leads: virtualDisplay() creates the monitor and
 * polls until the desktop lists it, and a refusal or a timeout becomes the reason given to
 * physicalFallback(). Calls on the monitor host run on the main queue, the polling in the
 * coroutine on the environment's clock. The environment is passed by reference throughout, so it
 * has to outlive the whole operation.
 */
#include "server-core/display/DisplayProvisioner.h"

#include "platform/log/Logger.h"
#include "platform/runtime/MainQueue.h"
#include "server-core/display/DisplayProvisioningError.h"
#include "virtual-display/VirtualDisplay.h"
#include "virtual-display/VirtualDisplayError.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace orvant {
namespace {

using namespace std::chrono_literals;

constexpr Logger logger("local.orvant.server", "DisplayProvisioner");

constexpr auto pollInterval = 250ms;
constexpr int physicalFetches = 4;
constexpr const char* physicalChosenReason = "physical display chosen in settings";
constexpr const char* displayStreamReason = "SCShareableContent unavailable, using CGDisplayStream";

// Main-queue jobs, named rather than written as lambdas inside a co_await statement.
struct AskAvailable {
    // Points into the caller's environment, which has to stay alive until the queue has run the
    // job.
    display::VirtualMonitorHost* monitors;
    bool operator()() const { return monitors->isAvailable(); }
};

// The display, or why there is none.
struct Created {
    std::shared_ptr<display::VirtualMonitorHandle> display;
    std::optional<VirtualDisplayError> error;
};

struct CreateDisplay {
    display::VirtualMonitorHost* monitors;
    std::uint32_t width, height, framesPerSecond, scale, serialNumber;
    double pixelsPerInch;
    Created operator()() const {
        Created created;
        // A refusal travels back from the main queue as a value, which virtualDisplay() turns into
        // a provisioning error.
        try {
            created.display = makeVirtualDisplay(
                *monitors, VirtualDisplayDescriptor(width, height, framesPerSecond, scale, serialNumber, pixelsPerInch));
        } catch (const VirtualDisplayError& refusal) {
            created.error = refusal;
        }
        return created;
    }
};

// Reads four random bytes, the first as the highest, clears the top bit and lifts small results to
// 4096. The bytes 00 00 01 02 make 258 and so give 4096; FF FF FF FF gives 0x7FFFFFFF. A status
// other than 1 means that the bytes cannot be used.
std::uint32_t serialNumber(const DisplayProvisioningEnvironment& environment) {
    std::array<std::uint8_t, 4> bytes{};
    if (const int status = environment.fillRandom(bytes); status != 1) {
        throw DisplayProvisioningError::randomGenerationFailed(status);
    }
    std::uint32_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = value << 8 | byte;
    }
    return std::max<std::uint32_t>(value & 0x7FFFFFFF, 4096);
}

std::chrono::nanoseconds pollTime(double seconds) {
    // NaN and negative times poll not at all; a day stands for any longer wait.
    const double bounded = seconds > 0 ? std::min(seconds, 86400.0) : 0.0;
    // The bound has to come before this conversion: an infinite or huge number of seconds does not
    // fit into integer nanoseconds.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(bounded));
}

std::optional<display::ShareableDisplay> listed(const std::vector<display::ShareableDisplay>& displays,
                                                std::uint32_t displayID) {
    auto found = std::find_if(displays.begin(), displays.end(),
                              [displayID](const auto& shown) { return shown.displayID == displayID; });
    if (found == displays.end()) {
        return std::nullopt;
    }
    return *found;
}

// The display list, empty when it cannot be read.
std::vector<display::ShareableDisplay> fetchDisplays(const DisplayProvisioningEnvironment& environment) {
    // A failed read counts as an empty list, so the loops that call this simply try again.
    try {
        return environment.displays.shareableDisplays();
    } catch (const std::exception&) {
        return {};
    }
}

// The main display without a listed display object: captured as the screen at the size the desktop reports.
std::shared_ptr<ProvisionedDisplay> unlistedMainDisplay(const display::MainDisplay& main) {
    // Width and height are chosen separately: the mode's size when it is at least 1, then the
    // pixel size, then the fixed number. A mode width of 0 with a pixel width of 1920 gives 1920.
    const auto size = [](std::uint32_t mode, std::uint32_t pixels, int fallback) {
        return mode >= 1 ? static_cast<int>(mode) : pixels >= 1 ? static_cast<int>(pixels) : fallback;
    };
    return std::make_shared<ProvisionedDisplay>(
        std::nullopt, main.displayID, ProvisionedDisplayBackend::physicalFallback(displayStreamReason),
        size(main.modeWidth, main.pixelWidth, 2940), size(main.modeHeight, main.pixelHeight, 1912));
}

} // namespace

// An inch has 25400 micrometers: 2560 pixels across 254000 micrometers, or 10 inches, give 256. A
// physical width of 0 would divide by zero and takes the default.
double DisplayProvisioner::pixelsPerInch(const DisplayCapabilities& capabilities) {
    if (capabilities.physicalWidthMicrometers == 0) {
        return defaultPixelsPerInch;
    }
    return capabilities.pixelWidth / (capabilities.physicalWidthMicrometers / 25400.0);
}

boost::asio::awaitable<std::shared_ptr<ProvisionedDisplay>> DisplayProvisioner::provision(
    DisplayCapabilities capabilities, SessionOffer offer, bool allowPhysicalFallback, double shareableTimeoutSeconds,
    std::stop_token token, const DisplayProvisioningEnvironment& environment) {
    if (allowPhysicalFallback) {
        co_return co_await physicalFallback(physicalChosenReason, token, environment);
    }
    std::shared_ptr<ProvisionedDisplay> made;
    std::string reason;
    try {
        made = co_await virtualDisplay(capabilities, offer, shareableTimeoutSeconds, token, environment);
    } catch (const std::exception& failure) {
        // Only the text is kept here, because co_await is not allowed inside a catch block; the
        // fallback is awaited further down.
        reason = failure.what();
    }
    // A monitor counts as a success only with a listed display object; virtualDisplay() also
    // returns one without it.
    if (made && made->display()) {
        co_return made;
    }
    if (made) {
        // Listed too late or never: the virtual monitor goes before the physical display is taken.
        reason = DisplayProvisioningError::virtualDisplayNotShareable(made->displayID()).description();
        made->close();
    }
    logger.info("no virtual display, the physical display is captured: {}", reason);
    co_return co_await physicalFallback(reason, token, environment);
}

boost::asio::awaitable<std::shared_ptr<ProvisionedDisplay>> DisplayProvisioner::virtualDisplay(
    DisplayCapabilities capabilities, SessionOffer offer, double timeoutSeconds, std::stop_token token,
    const DisplayProvisioningEnvironment& environment) {
    std::function<bool()> askAvailable = AskAvailable{&environment.monitors};
    if (!co_await runtime::MainQueue::run<bool>(std::move(askAvailable))) {
        throw DisplayProvisioningError::privateAPIUnavailable();
    }
    // The serial number is drawn before the job is queued, so when that fails no monitor has been
    // made.
    std::function<Created()> create =
        CreateDisplay{&environment.monitors,  offer.pixelWidth(),  offer.pixelHeight(),         offer.framesPerSecond(),
                      offer.scaleFactor(),    serialNumber(environment), pixelsPerInch(capabilities)};
    const Created created = co_await runtime::MainQueue::run<Created>(std::move(create));
    if (!created.display) {
        throw DisplayProvisioningError::virtualCreationFailed(static_cast<std::uint32_t>(created.error->code()),
                                                              created.error->what());
    }
    std::shared_ptr<display::VirtualMonitorHandle> handle = created.display;
    // The size reported is the offer's, whatever bounds the desktop lists for the monitor.
    const auto width = static_cast<int>(offer.pixelWidth());
    const auto height = static_cast<int>(offer.pixelHeight());

    runtime::Clock& clock = environment.clock;
    const auto deadline = clock.now() + pollTime(timeoutSeconds);
    // With a timeout of 1 second and quick fetches the list is read at about 0, 250, 500 and 750
    // ms. With a timeout of 0 it is not read at all.
    while (clock.now() < deadline) {
        if (auto shown = listed(fetchDisplays(environment), handle->displayID())) {
            co_return std::make_shared<ProvisionedDisplay>(shown, handle->displayID(),
                                                           ProvisionedDisplayBackend::virtualClientNative(), width,
                                                           height, handle);
        }
        // A stop request ends the poll here; the handle, dropped, releases the display.
        co_await clock.sleep(pollInterval, token);
    }
    // Running out of time is no exception here: the empty display object tells provision(), which
    // needs the handle to close the monitor.
    co_return std::make_shared<ProvisionedDisplay>(std::nullopt, handle->displayID(),
                                                   ProvisionedDisplayBackend::virtualClientNative(), width, height,
                                                   handle);
}

boost::asio::awaitable<std::shared_ptr<ProvisionedDisplay>> DisplayProvisioner::physicalFallback(
    std::string reason, std::stop_token token, const DisplayProvisioningEnvironment& environment) {
    const display::MainDisplay main = environment.displays.mainDisplay();
    std::vector<display::ShareableDisplay> displays = fetchDisplays(environment);
    // One fetch has been made already, so at most three follow, with about 750 ms of waiting in
    // all. The display is woken once, before the first wait, and the loop ends as soon as
    // something is listed.
    for (int fetch = 1; fetch < physicalFetches && displays.empty(); ++fetch) {
        if (fetch == 1) {
            environment.waker.wakeDisplay();
        }
        try {
            co_await environment.clock.sleep(pollInterval, token);
        } catch (const runtime::CancellationError&) {
            // An interrupted wait still fetches.
        }
        displays = fetchDisplays(environment);
    }
    if (displays.empty()) {
        co_return unlistedMainDisplay(main);
    }
    // The main display is preferred and the first listed one stands in for it; front() is valid
    // because an empty list has returned above.
    display::ShareableDisplay chosen = listed(displays, main.displayID).value_or(displays.front());
    co_return std::make_shared<ProvisionedDisplay>(chosen, chosen.displayID,
                                                   ProvisionedDisplayBackend::physicalFallback(std::move(reason)),
                                                   static_cast<int>(chosen.bounds.width),
                                                   static_cast<int>(chosen.bounds.height));
}

} // namespace orvant
