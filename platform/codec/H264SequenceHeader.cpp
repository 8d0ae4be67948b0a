/*
 * Walks an SPS from its identifier to the flag that announces the VUI, keeping the few fields that
 * callers need and stepping over the rest. Since fields have variable length and some depend on
 * earlier ones, each read must happen in stream order, even when its value is dropped. The profile
 * decides whether the chroma and scaling fields are there at all.
 */
#include "platform/codec/H264SequenceHeader.h"

namespace orvant {

namespace {

// The profiles whose SPS carries chroma format, bit depths and scaling matrices.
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

// Entries are coded as differences from the previous one, and a next value of 0 ends the codes
// early, so the length cannot be known without following the values.
void skipScalingList(H264BitReader& reader, int size) {
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < size && next != 0; ++j) {
        const std::int64_t delta = reader.se();
        if (delta < -128 || delta > 127) {
            reader.fail();
        }
        // The result stays in 0 to 255: from 8, a delta of -10 gives 254. The second modulo
        // handles large negative deltas, which a zero-fill reader lets through; -1000 gives 32.
        next = ((last + delta + 256) % 256 + 256) % 256;
        last = next == 0 ? last : next;
    }
}

} // namespace

H264SequenceHeader H264SequenceHeader::read(H264BitReader& reader, std::uint8_t profileIdc) {
    H264SequenceHeader header;
    header.spsID = reader.ue(31);
    if (hasChromaFormatFields(profileIdc)) {
        header.chromaFormatIdc = reader.ue(3);
        if (header.chromaFormatIdc == 3) {
            header.separateColourPlanes = reader.flag();
        }
        reader.ue(6);        // bit_depth_luma_minus8
        reader.ue(6);        // bit_depth_chroma_minus8
        reader.flag();       // qpprime_y_zero_transform_bypass_flag
        if (reader.flag()) { // seq_scaling_matrix_present_flag
            // Six 4x4 lists come first, then two 8x8 lists, or six of them for 4:4:4.
            const int lists = header.chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists && !reader.exhausted(); ++i) {
                if (reader.flag()) {
                    skipScalingList(reader, i < 6 ? 16 : 64);
                }
            }
        }
    }
    reader.ue(12); // log2_max_frame_num_minus4
    // Type 2 has no fields of its own, so neither branch runs.
    const std::uint32_t picOrderCountType = reader.ue(2);
    if (picOrderCountType == 0) {
        reader.ue(12); // log2_max_pic_order_cnt_lsb_minus4
    } else if (picOrderCountType == 1) {
        reader.flag(); // delta_pic_order_always_zero_flag
        reader.se();   // offset_for_non_ref_pic
        reader.se();   // offset_for_top_to_bottom_field
        const std::uint32_t cycle = reader.ue(255);
        // Past the end nothing more can be read: stopping there changes nothing.
        for (std::uint32_t i = 0; i < cycle && !reader.exhausted(); ++i) {
            reader.se(); // offset_for_ref_frame
        }
    }
    reader.ue(16); // max_num_ref_frames
    reader.flag(); // gaps_in_frame_num_value_allowed_flag
    // Widened before adding 1, so a saturated 32-bit code does not wrap to 0.
    header.widthMbs = std::uint64_t{reader.ue()} + 1;
    header.heightMapUnits = std::uint64_t{reader.ue()} + 1;
    header.frameMbsOnly = reader.flag();
    if (!header.frameMbsOnly) {
        reader.flag(); // mb_adaptive_frame_field_flag
    }
    reader.flag();       // direct_8x8_inference_flag
    if (reader.flag()) { // frame_cropping_flag
        // Kept in crop units, not pixels; all four stay 0 when the flag is off.
        for (auto& offset : header.crop) {
            offset = reader.ue();
        }
    }
    // The flag itself is left unread for the caller.
    header.vuiFlagPosition = reader.position();
    return header;
}

} // namespace orvant
