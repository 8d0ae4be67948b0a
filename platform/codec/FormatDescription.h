#pragma once

#include "platform/codec/CodecError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

using Bytes = std::vector<std::uint8_t>;

// What an H.264 encoder states about its stream next to the encoded samples: the parameter sets
// (SPS first, then PPS; NAL header byte first, no start code or length), the size of the
// big-endian length before every NAL unit of a sample, and optional sample-description extension
// atoms by four-character name (such as "avcC").
struct FormatDescription {
    std::vector<Bytes> parameterSets;
    std::int32_t nalUnitHeaderLength = 4;
    std::optional<std::map<std::string, Bytes>> sampleDescriptionExtensionAtoms;

    struct ParameterSet {
        std::optional<CodecError> error; // when there is no set at the index
        const Bytes* data = nullptr;
        std::size_t parameterSetCount = 0;
        std::int32_t nalUnitHeaderLength = 0;
    };
    ParameterSet h264ParameterSetAtIndex(std::size_t index) const;
};

} // namespace orvant
