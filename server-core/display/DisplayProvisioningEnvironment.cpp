#include "server-core/display/DisplayProvisioningEnvironment.h"

#include "security/CryptoPrimitives.h"
#include "server-core/power/PowerAssertionManager.h"

namespace orvant {
namespace {

struct PowerManagerWake final : DisplayWaker {
    void wakeDisplay() override { PowerAssertionManager::shared().wakeDisplay(); }
};

} // namespace

const DisplayProvisioningEnvironment& DisplayProvisioningEnvironment::system() {
    static PowerManagerWake waker;
    static const DisplayProvisioningEnvironment environment{
        display::VirtualMonitorHost::system(), display::DisplayServer::system(), waker, runtime::Clock::system(),
        crypto::fillRandom};
    return environment;
}

} // namespace orvant
