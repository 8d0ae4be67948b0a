/*
 * Accepts the codes 1 and 2; 0 and anything above 2 give nullopt.
 */
#include "protocol/OVColorSpace.h"

#include "protocol/RawEnum.h"

namespace orvant {

std::optional<OVColorSpace> colorSpaceFromRawValue(std::uint8_t raw) {
    return enumInRange<OVColorSpace, std::uint8_t>(raw, 1, 2);
}

} // namespace orvant
