#include "platform/codec/H264ParameterSets.h"

#include <array>
#include <vector>

namespace orvant {

namespace {

constexpr std::uint8_t nalTypeSPS = 7;
constexpr std::uint8_t nalTypePPS = 8;
// No level admits a frame of more macroblocks, nor a side longer than sqrt(8 x that).
constexpr std::uint64_t maxFrameMacroblocks = 139'264;
constexpr std::uint64_t maxSideMacroblocks = 1'055;

// Bits of a NAL unit's payload with its emulation-prevention bytes left out. Reading past the end
// marks the reader as failed; callers check `failed()` where a value matters.
class StrictRbspReader {
public:
    explicit StrictRbspReader(const Bytes& nal) {
        int zeroRun = 0;
        for (std::size_t i = 1; i < nal.size(); ++i) {
            const std::uint8_t byte = nal[i];
            const bool emulationPrevention = zeroRun >= 2 && byte == 3;
            zeroRun = byte == 0 && !emulationPrevention ? zeroRun + 1 : 0;
            if (!emulationPrevention) {
                rbsp_.push_back(byte);
            }
        }
    }

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= rbsp_.size() * 8) {
                failed_ = true;
                return 0;
            }
            value = value << 1 | ((rbsp_[position_ / 8] >> (7 - position_ % 8)) & 1u);
            ++position_;
        }
        return value;
    }
    bool flag() { return bits(1) == 1; }

    std::uint32_t ue() {
        int leadingZeros = 0;
        while (!failed_ && bits(1) == 0) {
            if (++leadingZeros > 31) {
                failed_ = true;
            }
        }
        if (failed_) {
            return 0;
        }
        const std::uint64_t value = (std::uint64_t{1} << leadingZeros) - 1 + bits(leadingZeros);
        if (value > 0xFFFF'FFFFu) {
            failed_ = true;
            return 0;
        }
        return static_cast<std::uint32_t>(value);
    }
    std::int64_t se() {
        const std::int64_t code = ue();
        return code % 2 == 1 ? (code + 1) / 2 : -(code / 2);
    }

    // Reads a value and fails unless it is at most `limit`.
    std::uint32_t ue(std::uint32_t limit) {
        const std::uint32_t value = ue();
        if (value > limit) {
            failed_ = true;
        }
        return value;
    }

    void fail() { failed_ = true; }
    bool failed() const { return failed_; }

    // rbsp_trailing_bits: a one bit, then zero bits to the end.
    bool atTrailingBits() {
        if (failed_ || bits(1) != 1) {
            return false;
        }
        while (position_ < rbsp_.size() * 8) {
            if (bits(1) != 0) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<std::uint8_t> rbsp_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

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

bool hasChromaFields(std::uint8_t profileIdc) {
    return profileIdc != 66 && profileIdc != 77 && profileIdc != 88;
}

void readScalingList(StrictRbspReader& reader, int size) {
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < size && next != 0; ++j) {
        const std::int64_t delta = reader.se();
        if (delta < -128 || delta > 127) {
            reader.fail();
            return;
        }
        next = (last + delta + 256) % 256;
        last = next == 0 ? last : next;
    }
}

void readHrdParameters(StrictRbspReader& reader) {
    const std::uint32_t cpbCount = reader.ue(31) + 1;
    reader.bits(8); // bit_rate_scale, cpb_size_scale
    for (std::uint32_t i = 0; i < cpbCount && !reader.failed(); ++i) {
        reader.ue(); // bit_rate_value_minus1
        reader.ue(); // cpb_size_value_minus1
        reader.flag();
    }
    reader.bits(20); // four delay and offset lengths
}

void readVui(StrictRbspReader& reader) {
    if (reader.flag()) { // aspect_ratio_info_present_flag
        constexpr std::uint32_t extendedSar = 255;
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

bool hasHeader(const Bytes& nal, std::uint8_t type, std::size_t minimumSize) {
    return nal.size() >= minimumSize && (nal[0] & 0x80) == 0 && (nal[0] & 0x1F) == type;
}

} // namespace

std::optional<H264ParameterSets> H264ParameterSets::parse(const Bytes& sps, const Bytes& pps) {
    if (!hasHeader(sps, nalTypeSPS, 4) || !hasHeader(pps, nalTypePPS, 2) || !isKnownProfile(sps[1])) {
        return std::nullopt;
    }
    const std::uint8_t profileIdc = sps[1];
    std::uint32_t chromaFormatIdc = 1;

    StrictRbspReader reader(sps);
    reader.bits(24); // profile, constraint flags, level
    const std::uint32_t spsID = reader.ue(31);
    bool separateColourPlanes = false;
    if (hasChromaFields(profileIdc)) {
        chromaFormatIdc = reader.ue(3);
        if (chromaFormatIdc == 3) {
            separateColourPlanes = reader.flag();
        }
        reader.ue(6); // bit_depth_luma_minus8
        reader.ue(6); // bit_depth_chroma_minus8
        reader.flag();
        if (reader.flag()) { // seq_scaling_matrix_present_flag
            const int lists = chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists && !reader.failed(); ++i) {
                if (reader.flag()) {
                    readScalingList(reader, i < 6 ? 16 : 64);
                }
            }
        }
    }
    reader.ue(12); // log2_max_frame_num_minus4
    const std::uint32_t picOrderCountType = reader.ue(2);
    if (picOrderCountType == 0) {
        reader.ue(12); // log2_max_pic_order_cnt_lsb_minus4
    } else if (picOrderCountType == 1) {
        reader.flag();
        reader.se();
        reader.se();
        const std::uint32_t cycle = reader.ue(255);
        for (std::uint32_t i = 0; i < cycle && !reader.failed(); ++i) {
            reader.se();
        }
    }
    reader.ue(16); // max_num_ref_frames
    reader.flag();
    const std::uint64_t widthMbs = std::uint64_t{reader.ue()} + 1;
    const std::uint64_t heightMapUnits = std::uint64_t{reader.ue()} + 1;
    const bool frameMbsOnly = reader.flag();
    if (!frameMbsOnly) {
        reader.flag();
    }
    reader.flag();                       // direct_8x8_inference_flag
    std::array<std::uint64_t, 4> crop{}; // left, right, top, bottom
    if (reader.flag()) {
        for (auto& offset : crop) {
            offset = reader.ue();
        }
    }
    if (reader.flag()) {
        readVui(reader);
    }
    if (!reader.atTrailingBits()) {
        return std::nullopt;
    }

    const std::uint64_t heightMbs = heightMapUnits * (frameMbsOnly ? 1 : 2);
    if (widthMbs > maxSideMacroblocks || heightMbs > maxSideMacroblocks ||
        widthMbs * heightMbs > maxFrameMacroblocks) {
        return std::nullopt;
    }
    const bool chromaSubsampled = !separateColourPlanes && (chromaFormatIdc == 1 || chromaFormatIdc == 2);
    const std::uint64_t cropUnitX = chromaSubsampled ? 2 : 1;
    const std::uint64_t cropUnitY =
        (!separateColourPlanes && chromaFormatIdc == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    const std::uint64_t cropX = (crop[0] + crop[1]) * cropUnitX;
    const std::uint64_t cropY = (crop[2] + crop[3]) * cropUnitY;
    if (cropX >= widthMbs * 16 || cropY >= heightMbs * 16) {
        return std::nullopt;
    }
    H264ParameterSets sets;
    sets.width = static_cast<std::int32_t>(widthMbs * 16 - cropX);
    sets.height = static_cast<std::int32_t>(heightMbs * 16 - cropY);

    StrictRbspReader ppsReader(pps);
    ppsReader.ue(255); // pic_parameter_set_id
    const std::uint32_t referencedSPS = ppsReader.ue(31);
    ppsReader.flag(); // entropy_coding_mode_flag
    ppsReader.flag(); // bottom_field_pic_order_in_frame_present_flag
    ppsReader.ue(7);  // num_slice_groups_minus1
    if (ppsReader.failed() || referencedSPS != spsID) {
        return std::nullopt;
    }
    return sets;
}

} // namespace orvant
