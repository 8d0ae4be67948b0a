/*
 * Switches the program's start at login on or off by writing or removing one autostart entry, then
 * tells the observers. The entry itself is the only state: isEnabled() asks it each time, so no
 * separate flag can disagree with it.
 */
#include "OrvantServerCore/AutoLaunchManager.h"

#include "edition/ApplicationId.h"
#include "platform/log/Logger.h"

namespace orvant {
namespace {

constexpr Logger logger("local.orvant.server", "AutoLaunchManager");

// Empty settings fall back to this application's own ID and the path of the running executable, so
// a caller can override either one alone.
system::AutostartEntry entryFor(const AutoLaunchSettings& settings) {
    std::string id = settings.applicationId.empty() ? std::string(applicationId()) : settings.applicationId;
    std::filesystem::path program =
        settings.program.empty() ? system::currentExecutablePath() : settings.program;
    return system::AutostartEntry(std::move(id), "Orvant Server", std::move(program));
}

} // namespace

AutoLaunchManager& AutoLaunchManager::shared() {
    static AutoLaunchManager instance;
    return instance;
}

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
        // Only an actual removal is logged with its path; disabling when no entry was removed
        // still counts as success.
        if (entry_.remove())
            logger.info("Autostart entry removed from: {}", entry_.path().string());
        logger.info("Autostart successfully disabled");
    }
    // Comes after the entry has changed, so an observer that asks isEnabled() sees the new state.
    // It is also posted when the call changed nothing, and skipped if installing or removing
    // throws.
    observers_.post([](AutoLaunchObserver& observer) { observer.autoLaunchDidChange(); });
}

} // namespace orvant
