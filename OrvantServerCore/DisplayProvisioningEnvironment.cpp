#include "OrvantServerCore/DisplayProvisioningEnvironment.h"

#include "security/CryptoPrimitives.h"

namespace orvant {
namespace {

// Stands in until the power manager's display wake joins the host.
struct NoDisplayWake final : DisplayWaker {
    void wakeDisplay() override {}
};

} // namespace

const DisplayProvisioningEnvironment& DisplayProvisioningEnvironment::system() {
    static NoDisplayWake waker;
    static const DisplayProvisioningEnvironment environment{
        VirtualDisplayAdapter::entryPoints(), display::DisplayServer::system(), waker, runtime::Clock::steady(),
        crypto::fillRandom};
    return environment;
}

} // namespace orvant
