/*
 * Checks and packages what a decoder is fed: an H.264 format description built from two parameter
 * sets, and compressed samples that each refer to such a description. Bad input comes back as an
 * error code beside an empty result, while success carries a result and no error.
 */
#include "platform/codec/DecoderBackend.h"

#include "platform/codec/H264ParameterSets.h"

namespace orvant {

SampleCreation CompressedSample::createReady(std::shared_ptr<const Bytes> data,
                                             std::shared_ptr<const FormatDescription> formatDescription,
                                             MediaTime presentationTimeStamp, MediaTime duration,
                                             MediaTime decodeTimeStamp, std::size_t sampleSize) {
    // The null tests come first, so the size is read only from existing data. A stated size of 100
    // with 99 bytes present is refused.
    if (!data || !formatDescription || data->size() != sampleSize) {
        return {CodecError::sampleBufferRequiredParameterMissing, std::nullopt};
    }
    return {std::nullopt, CompressedSample{std::move(data), std::move(formatDescription),
                                                   presentationTimeStamp, duration, decodeTimeStamp}};
}

FormatDescriptionCreation createH264FormatDescription(const Bytes& sequenceParameterSet,
                                                      const Bytes& pictureParameterSet,
                                                      std::int32_t nalUnitHeaderLength) {
    const bool lengthSizeRecordable =
        nalUnitHeaderLength == 1 || nalUnitHeaderLength == 2 || nalUnitHeaderLength == 4;
    // The parse serves only as a test; the description keeps the sets as they were given.
    if (!lengthSizeRecordable || !H264ParameterSets::parse(sequenceParameterSet, pictureParameterSet)) {
        return {CodecError::formatDescriptionInvalidParameter, nullptr};
    }
    auto description = std::make_shared<FormatDescription>();
    // The order is fixed: sequence set at index 0, picture set at index 1.
    description->parameterSets = {sequenceParameterSet, pictureParameterSet};
    description->nalUnitHeaderLength = nalUnitHeaderLength;
    return {std::nullopt, std::move(description)};
}

} // namespace orvant
