/*
 * Gives indexed access to the stored parameter sets, reporting the set count and NAL length size
 * even when the index is refused.
 */
#include "platform/codec/FormatDescription.h"

namespace orvant {

FormatDescription::ParameterSet FormatDescription::h264ParameterSetAtIndex(std::size_t index) const {
    if (index >= parameterSets.size()) {
        return {CodecError::formatDescriptionInvalidParameter, nullptr, parameterSets.size(),
                nalUnitHeaderLength};
    }
    return {std::nullopt, &parameterSets[index], parameterSets.size(), nalUnitHeaderLength};
}

} // namespace orvant
