/*
 * Checks an SPS and a PPS and derives the cropped picture size from them. Each set loses its
 * header byte and escape bytes and is then walked by a strict reader; most values are read only to
 * reach the next field or to test their range. The SPS goes through H264SequenceHeader::read, then
 * the optional VUI, then the trailing bits. Because reader failures stick, the walk has few checks
 * of its own and one test at the end covers it. The PPS must name the SPS just read.
 */
#include "platform/codec/H264ParameterSets.h"

#include "platform/codec/H264SequenceHeader.h"

#include <array>

namespace orvant {

namespace {

constexpr std::uint8_t nalTypeSPS = 7;
constexpr std::uint8_t nalTypePPS = 8;
// No level admits a frame of more macroblocks, nor a side longer than sqrt(8 x that).
constexpr std::uint64_t maxFrameMacroblocks = 139'264;
// sqrt(8 x 139,264) is about 1055.5, rounded down here.
constexpr std::uint64_t maxSideMacroblocks = 1'055;

// The profile decides which fields an SPS carries, so one outside this list is refused before the
// walk starts.
bool isKnownProfile(std::uint8_t profileIdc) {
    constexpr std::array<std::uint8_t, 16> profiles{66, 77, 88,  100, 110, 122, 244, 44,
                                                    83, 86, 118, 128, 138, 139, 134, 135};
    for (std::uint8_t profile : profiles) {
        if (profile == profileIdc) {
            return true;
        }
    }
    return false;
}

// Nothing is kept: the fields are read to bring the reader to what follows them. A count over its
// limit fails the reader, so the loop then makes no pass.
void readHrdParameters(H264BitReader& reader) {
    const std::uint32_t cpbCount = reader.ue(31) + 1;
    reader.bits(8); // bit_rate_scale, cpb_size_scale
    for (std::uint32_t i = 0; i < cpbCount && !reader.failed(); ++i) {
        reader.ue(); // bit_rate_value_minus1
        reader.ue(); // cpb_size_value_minus1
        reader.flag();
    }
    reader.bits(20); // four delay and offset lengths
}

void readVui(H264BitReader& reader) {
    if (reader.flag()) { // aspect_ratio_info_present_flag
        constexpr std::uint32_t extendedSar = 255;
        // Only the value 255 is followed by an explicit ratio, two 16-bit numbers.
        if (reader.bits(8) == extendedSar) {
            reader.bits(32);
        }
    }
    if (reader.flag()) { // overscan_info_present_flag
        reader.flag();
    }
    if (reader.flag()) { // video_signal_type_present_flag
        reader.bits(4);
        if (reader.flag()) { // colour_description_present_flag
            reader.bits(24);
        }
    }
    if (reader.flag()) { // chroma_loc_info_present_flag
        reader.ue(5);
        reader.ue(5);
    }
    if (reader.flag()) { // timing_info_present_flag
        reader.bits(32);
        reader.bits(32);
        reader.flag();
    }
    const bool nalHrd = reader.flag();
    if (nalHrd) {
        readHrdParameters(reader);
    }
    const bool vclHrd = reader.flag();
    if (vclHrd) {
        readHrdParameters(reader);
    }
    // The flag is present once when either HRD block is, not once for each.
    if (nalHrd || vclHrd) {
        reader.flag(); // low_delay_hrd_flag
    }
    reader.flag();       // pic_struct_present_flag
    if (reader.flag()) { // bitstream_restriction_flag
        reader.flag();
        reader.ue(16); // max_bytes_per_pic_denom
        reader.ue(16); // max_bits_per_mb_denom
        reader.ue(16); // log2_max_mv_length_horizontal
        reader.ue(16); // log2_max_mv_length_vertical
        reader.ue(16); // max_num_reorder_frames
        reader.ue(16); // max_dec_frame_buffering
    }
}

// The size is tested first, so nal[0] is not read from an empty unit. A first byte of 0x67 has its
// top bit clear and type 7 in its low five bits.
bool hasHeader(const Bytes& nal, std::uint8_t type, std::size_t minimumSize) {
    return nal.size() >= minimumSize && (nal[0] & 0x80) == 0 && (nal[0] & 0x1F) == type;
}

} // namespace

std::optional<H264ParameterSets> H264ParameterSets::parse(const Bytes& sps, const Bytes& pps) {
    if (!hasHeader(sps, nalTypeSPS, 4) || !hasHeader(pps, nalTypePPS, 2) || !isKnownProfile(sps[1])) {
        return std::nullopt;
    }
    // The reader keeps a reference to this buffer, which therefore has to be a named object that
    // lives as long as the reader.
    const Bytes spsPayload = H264BitReader::removeEmulationPrevention(Bytes(sps.begin() + 1, sps.end()));
    H264BitReader reader(spsPayload, H264BitReader::Policy::strict);
    reader.bits(24); // profile, constraint flags, level
    const H264SequenceHeader header = H264SequenceHeader::read(reader, sps[1]);
    if (reader.flag()) {
        readVui(reader);
    }
    // Also catches a failure in any read above, since a failed reader gives false here.
    if (!reader.atTrailingBits()) {
        return std::nullopt;
    }

    const std::uint64_t widthMbs = header.widthMbs;
    // Without frame-only coding a map unit covers two macroblock rows: 34 units are 68 rows, or
    // 1088 lines.
    const std::uint64_t heightMbs = header.heightMapUnits * (header.frameMbsOnly ? 1 : 2);
    // The sides are tested before the product, which could overflow 64 bits for the largest values
    // the codes can carry.
    if (widthMbs > maxSideMacroblocks || heightMbs > maxSideMacroblocks ||
        widthMbs * heightMbs > maxFrameMacroblocks) {
        return std::nullopt;
    }
    const bool planes = header.separateColourPlanes;
    // Crop offsets count chroma samples: 4:2:0 and 4:2:2 halve the width, and only 4:2:0 halves
    // the height as well. Separately coded planes are not subsampled.
    const bool chromaSubsampled = !planes && (header.chromaFormatIdc == 1 || header.chromaFormatIdc == 2);
    const std::uint64_t cropUnitX = chromaSubsampled ? 2 : 1;
    const std::uint64_t cropUnitY =
        (!planes && header.chromaFormatIdc == 1 ? 2 : 1) * (header.frameMbsOnly ? 1 : 2);
    // A frame-only 4:2:0 stream of 120 x 68 macroblocks with a bottom offset of 4 loses 4 x 2 = 8
    // lines, giving 1920 x 1080.
    const std::uint64_t cropX = (header.crop[0] + header.crop[1]) * cropUnitX;
    const std::uint64_t cropY = (header.crop[2] + header.crop[3]) * cropUnitY;
    // At least one column and one row must remain; this also keeps the unsigned subtractions below
    // from wrapping.
    if (cropX >= widthMbs * 16 || cropY >= heightMbs * 16) {
        return std::nullopt;
    }
    H264ParameterSets sets;
    sets.width = static_cast<std::int32_t>(widthMbs * 16 - cropX);
    sets.height = static_cast<std::int32_t>(heightMbs * 16 - cropY);

    const Bytes ppsPayload = H264BitReader::removeEmulationPrevention(Bytes(pps.begin() + 1, pps.end()));
    H264BitReader ppsReader(ppsPayload, H264BitReader::Policy::strict);
    ppsReader.ue(255); // pic_parameter_set_id
    const std::uint32_t referencedSPS = ppsReader.ue(31);
    ppsReader.flag(); // entropy_coding_mode_flag
    ppsReader.flag(); // bottom_field_pic_order_in_frame_present_flag
    ppsReader.ue(7);  // num_slice_groups_minus1
    if (ppsReader.failed() || referencedSPS != header.spsID) {
        return std::nullopt;
    }
    return sets;
}

} // namespace orvant
