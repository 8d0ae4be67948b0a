/*
 * Fills the gaps in an environment with the process's own services, so that its users need not
 * check for them; the pasteboard alone may stay null. completed() works on a copy: the caller's
 * object is unchanged and members already set are kept.
 */
#include "server-core/native/NativeServerEnvironment.h"

#include "platform/discovery/AvahiServiceAdvertiser.h"
#include "platform/system/AppSupportPaths.h"
#include "server-core/capture/ServerCapturePipeline.h"
#include "server-core/power/AuthRestartManager.h"
#include "server-core/power/PowerAssertionManager.h"

#include <stdexcept>

namespace orvant {

namespace {

std::string performRestart(const std::optional<std::string>& username, const std::string& password,
                           bool reopenWindows) {
    return AuthRestartManager::shared().performAuthRestart(username, password, reopenWindows);
}

bool injectionPermitted() {
    return InputInjector::accessibilityGranted(false);
}

} // namespace

NativeServerEnvironment NativeServerEnvironment::completed() const {
    // The one member without a default, checked before any default is created.
    if (!logins)
        throw std::invalid_argument("the native server needs the host's login lock-out");
    NativeServerEnvironment full = *this;
    if (!full.displays)
        full.displays = &DisplayProvisioningEnvironment::system();
    if (!full.power)
        full.power = &PowerAssertionManager::shared();
    if (!full.restart)
        full.restart = performRestart;
    if (!full.makeCapture)
        full.makeCapture = ServerCapturePipeline::factory();
    // Made anew by each call that finds none, unlike the shared power manager; copies of the
    // result share this one injector.
    if (!full.injector)
        full.injector = std::make_shared<InputInjector>();
    if (!full.accessibilityGranted)
        full.accessibilityGranted = injectionPermitted;
    if (!full.advertiser)
        full.advertiser = AvahiServiceAdvertiser::system();
    if (!full.downloadsFolder)
        full.downloadsFolder = system::downloadsDirectory;
    if (!full.clock)
        full.clock = &runtime::Clock::system();
    return full;
}

} // namespace orvant
