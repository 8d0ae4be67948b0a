/*
 * Switches launch at login on and off by installing or removing one autostart entry, then notifies
 * the observers. The entry is built once in the constructor, so bad settings throw there and no
 * manager exists without a usable application ID.
 */
#include "server-core/power/AutoLaunchManager.h"

#include "platform/log/Logger.h"

#include <stdexcept>

namespace orvant {
namespace {

constexpr Logger logger("local.orvant.server", "AutoLaunchManager");

system::AutostartEntry entryFor(const AutoLaunchSettings& settings) {
    if (settings.applicationId.empty())
        throw std::invalid_argument("launch at login needs the application id");
    // Without a configured program the entry starts the executable that is running now.
    std::filesystem::path program =
        settings.program.empty() ? system::currentExecutablePath() : settings.program;
    return system::AutostartEntry(settings.applicationId, "Orvant Server", std::move(program));
}

} // namespace

AutoLaunchManager::AutoLaunchManager(const AutoLaunchSettings& settings)
    : entry_(entryFor(settings)) {}

bool AutoLaunchManager::isEnabled() const {
    return entry_.isEnabled();
}

void AutoLaunchManager::setEnabled(bool enabled) {
    if (enabled) {
        logger.info("Enabling autostart...");
        entry_.install();
        logger.info("Autostart entry written to: {}", entry_.path().string());
        logger.info("Autostart successfully enabled");
    } else {
        logger.info("Disabling autostart...");
        // The result only decides whether a removal is logged; disabling counts as successful
        // either way.
        if (entry_.remove())
            logger.info("Autostart entry removed from: {}", entry_.path().string());
        logger.info("Autostart successfully disabled");
    }
    // Posted after the change, so a throw from install() or remove() notifies nobody. Setting the
    // state it already has still posts.
    observers_.post([](AutoLaunchObserver& observer) { observer.autoLaunchDidChange(); });
}

} // namespace orvant
