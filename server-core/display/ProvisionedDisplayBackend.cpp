#include "server-core/display/ProvisionedDisplayBackend.h"

namespace orvant {

std::string ProvisionedDisplayBackend::text() const {
    if (kind_ == Kind::virtualClientNative) {
        return "virtualClientNative";
    }
    return "physicalFallback(reason: \"" + reason_ + "\")";
}

} // namespace orvant
