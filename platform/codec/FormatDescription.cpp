#include "platform/codec/FormatDescription.h"

#include "platform/codec/CodecStatus.h"

namespace orvant {

FormatDescription::ParameterSet FormatDescription::h264ParameterSetAtIndex(std::size_t index) const {
    if (index >= parameterSets.size()) {
        return {CodecStatus::formatDescriptionInvalidParameter, nullptr, parameterSets.size(),
                nalUnitHeaderLength};
    }
    return {CodecStatus::noError, &parameterSets[index], parameterSets.size(), nalUnitHeaderLength};
}

} // namespace orvant
