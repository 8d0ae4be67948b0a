/*
 * Finds the VUI flag of an H.264 sequence parameter set by reading every field before it, and
 * packs collected bits back into escaped bytes. Exp-Golomb codes vary in length, so a field can be
 * located only by decoding those ahead of it in stream order. skipToVUIFlag therefore throws most
 * values away and keeps the few that decide which fields follow. The reader's position is the one
 * thing that moves, and each helper leaves it just behind what it consumed.
 */
#include "video/SPSBitReader.h"

#include <array>
#include <limits>

namespace orvant {

namespace {

// Profiles whose parameter set carries the chroma format, bit depth and scaling fields. A wrong
// answer here would shift every later read.
bool hasChromaFormatFields(std::uint8_t profileIdc) {
    constexpr std::array<std::uint8_t, 13> profiles{100, 110, 122, 244, 44,  83, 86,
                                                    118, 128, 138, 139, 134, 135};
    for (std::uint8_t profile : profiles) {
        if (profile == profileIdc) {
            return true;
        }
    }
    return false;
}

// The scales themselves are discarded, but they must be tracked: once nextScale reaches 0 the
// stream holds no more deltas for this list.
void skipScalingList(SPSBitReader& reader, int size) {
    std::int64_t lastScale = 8;
    std::int64_t nextScale = 8;
    for (int j = 0; j < size; ++j) {
        if (nextScale != 0) {
            const std::int64_t delta = reader.readSE();
            // The second modulo keeps the result in 0 to 255 for large negative deltas: 8 with
            // -300 gives -36, then 220.
            nextScale = ((lastScale + delta + 256) % 256 + 256) % 256;
        }
        if (nextScale != 0) {
            lastScale = nextScale;
        }
    }
}

} // namespace

std::size_t skipToVUIFlag(SPSBitReader& reader, std::uint8_t profileIdc) {
    reader.readUE(); // seq_parameter_set_id
    if (hasChromaFormatFields(profileIdc)) {
        const std::uint32_t chromaFormatIdc = reader.readUE();
        if (chromaFormatIdc == 3) {
            reader.readBit(); // separate_colour_plane_flag
        }
        reader.readUE();             // bit_depth_luma_minus8
        reader.readUE();             // bit_depth_chroma_minus8
        reader.readBit();            // qpprime_y_zero_transform_bypass_flag
        if (reader.readBit() == 1) { // seq_scaling_matrix_present_flag
            const int lists = chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                if (reader.readBit() == 1) {
                    // The first six lists are 4x4 with 16 entries, the others 8x8 with 64.
                    skipScalingList(reader, i < 6 ? 16 : 64);
                }
            }
        }
    }
    reader.readUE(); // log2_max_frame_num_minus4
    const std::uint32_t picOrderCntType = reader.readUE();
    if (picOrderCntType == 0) {
        reader.readUE(); // log2_max_pic_order_cnt_lsb_minus4
    } else if (picOrderCntType == 1) {
        reader.readBit(); // delta_pic_order_always_zero_flag
        // This offset and the ones below are signed codes. Signed and unsigned Exp-Golomb codes
        // have the same length, so readUE skips them correctly.
        reader.readUE();  // offset_for_non_ref_pic
        reader.readUE();  // offset_for_top_to_bottom_field
        const std::uint32_t cycle = reader.readUE();
        // Past the end every code reads as 0 without advancing, so stopping there changes nothing.
        for (std::uint32_t i = 0; i < cycle && !reader.atEnd(); ++i) {
            reader.readUE(); // offset_for_ref_frame
        }
    }
    reader.readUE();             // max_num_ref_frames
    reader.readBit();            // gaps_in_frame_num_value_allowed_flag
    reader.readUE();             // pic_width_in_mbs_minus1
    reader.readUE();             // pic_height_in_map_units_minus1
    if (reader.readBit() == 0) { // frame_mbs_only_flag
        reader.readBit();        // mb_adaptive_frame_field_flag
    }
    reader.readBit();            // direct_8x8_inference_flag
    if (reader.readBit() == 1) { // frame_cropping_flag
        for (int i = 0; i < 4; ++i) {
            reader.readUE();
        }
    }
    return reader.position();
}

std::uint32_t SPSBitReader::readBit() {
    if (atEnd()) {
        return 0;
    }
    // Position 10 is byte 1, shifted right by 5.
    const std::uint32_t bit = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return bit;
}

// Counts zeros up to the first 1, then reads that many suffix bits: 00101 has two zeros and suffix
// 1, giving 3 + 1 = 4.
std::uint32_t SPSBitReader::readUE() {
    std::size_t zeros = 0;
    bool foundOne = false;
    while (!atEnd()) {
        if (readBit() == 1) {
            foundOne = true;
            break;
        }
        ++zeros;
    }
    if (!foundOne || atEnd()) {
        return 0;
    }
    std::uint64_t suffix = 0;
    for (std::size_t i = 0; i < zeros; ++i) {
        // The mask keeps a long run of zeros from overflowing the suffix.
        suffix = (suffix << 1 | readBit()) & std::numeric_limits<std::uint32_t>::max();
    }
    // Tested after the suffix is read, so the position still moves past the whole code, and before
    // the shift below, which is undefined from 64 on.
    if (zeros >= 32) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + suffix;
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

void SPSBitWriter::write(const char* pattern) {
    for (; *pattern != 0; ++pattern) {
        write(*pattern == '1' ? 1u : 0u);
    }
}

Bytes SPSBitWriter::escapedBytes() const {
    Bytes out;
    int zeros = 0;
    for (std::size_t i = 0; i < bits_.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::uint8_t bit = i + j < bits_.size() ? bits_[i + j] : 0;
            byte = static_cast<std::uint8_t>(byte << 1 | bit);
        }
        // Bytes 00 00 01 become 00 00 03 01. The run restarts after the inserted byte, and the
        // byte written next counts towards it again, so four zero bytes become 00 00 03 00 00.
        if (zeros == 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::int64_t SPSBitReader::readSE() {
    const std::int64_t k = readUE();
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2. The 64-bit type leaves room for k + 1 at the 32-bit
    // maximum.
    return k % 2 == 1 ? (k + 1) / 2 : -(k / 2);
}

} // namespace orvant
