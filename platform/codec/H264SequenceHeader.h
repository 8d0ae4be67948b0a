#pragma once

#include "platform/codec/H264BitReader.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvant {

// The fields of a sequence parameter set up to its vui_parameters_present_flag: the one walk through an
// SPS, shared by the strict check before decoding and the rewrite of our encoder's sets.
struct H264SequenceHeader {
    std::uint32_t spsID = 0;
    std::uint32_t chromaFormatIdc = 1;
    bool separateColourPlanes = false;
    std::uint64_t widthMbs = 0;       // pic_width_in_mbs_minus1 + 1
    std::uint64_t heightMapUnits = 0; // pic_height_in_map_units_minus1 + 1
    bool frameMbsOnly = true;
    std::array<std::uint64_t, 4> crop{}; // left, right, top, bottom offsets
    // The bit position of vui_parameters_present_flag, where the reader stands afterwards.
    std::size_t vuiFlagPosition = 0;

    // Reads from `reader`, standing after profile_idc, the constraint flags and level_idc. Under the strict
    // policy out-of-range values fail the reader; under zero-fill they are taken as read.
    static H264SequenceHeader read(H264BitReader& reader, std::uint8_t profileIdc);
};

} // namespace orvant
