/*
 * Gathers what a decoder needs from a key frame's format description, and rewrites sequence
 * parameter sets to announce low latency. codecConfiguration checks the size of both sets first,
 * because buildAvcCRecord reads the first four SPS bytes and stores 16-bit lengths.
 * patchSPSWithZeroLatencyVUI works bit by bit on the unescaped payload and escapes the result
 * again. Nothing here keeps state between calls.
 */
#include "platform/codec/H264BitReader.h"
#include "platform/codec/H264BitWriter.h"
#include "platform/codec/H264SequenceHeader.h"
#include "video/H264Encoder.h"

namespace orvant {

namespace {

constexpr std::size_t maxRecordedSetLength = 0xFFFF;

// Big-endian: a length of 300 becomes 01 2C. Longer values than maxRecordedSetLength would lose
// their upper bits.
void appendLength16(Bytes& out, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
}

// The record always states 4-byte NAL lengths and carries no profile-specific extension.
Bytes buildAvcCRecord(const Bytes& sps, const Bytes& pps) {
    // Version, then the profile, compatibility and level bytes of the SPS. The low two bits of
    // 0xFF hold the length size minus one, 3, and the low five bits of 0xE1 count one SPS.
    Bytes record{1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    appendLength16(record, sps.size());
    record.insert(record.end(), sps.begin(), sps.end());
    record.push_back(1);
    appendLength16(record, pps.size());
    record.insert(record.end(), pps.begin(), pps.end());
    return record;
}

} // namespace

std::optional<H264CodecConfiguration> H264Encoder::codecConfiguration(const FormatDescription* description) {
    if (description == nullptr) {
        return std::nullopt;
    }
    const auto first = description->h264ParameterSetAtIndex(0);
    if (first.error || first.parameterSetCount < 2 || first.data == nullptr) {
        return std::nullopt;
    }
    const auto second = description->h264ParameterSetAtIndex(1);
    if (second.error || second.data == nullptr) {
        return std::nullopt;
    }
    // The record cannot describe longer sets, nor name profile and level without them.
    if (first.data->size() < 4 || first.data->size() > maxRecordedSetLength ||
        second.data->size() > maxRecordedSetLength) {
        return std::nullopt;
    }
    H264CodecConfiguration configuration{*first.data, *second.data, first.nalUnitHeaderLength, std::nullopt};
    // A record supplied by the description takes precedence over a built one.
    if (description->sampleDescriptionExtensionAtoms) {
        const auto atom = description->sampleDescriptionExtensionAtoms->find("avcC");
        if (atom != description->sampleDescriptionExtensionAtoms->end()) {
            configuration.avcCRecord = atom->second;
        }
    }
    if (!configuration.avcCRecord) {
        configuration.avcCRecord = buildAvcCRecord(*first.data, *second.data);
    }
    return configuration;
}

Bytes H264Encoder::removeEmulationPreventionBytes(const Bytes& payload) {
    return H264BitReader::removeEmulationPrevention(payload);
}

Bytes H264Encoder::patchSPSWithZeroLatencyVUI(const Bytes& sps) {
    if (sps.size() < 5) {
        return sps;
    }
    const std::uint8_t profileIdc = sps[1];
    const Bytes rbsp = removeEmulationPreventionBytes(Bytes(sps.begin() + 4, sps.end()));
    H264BitReader reader(rbsp, H264BitReader::Policy::zeroFill);
    const std::size_t vuiPosition = H264SequenceHeader::read(reader, profileIdc).vuiFlagPosition;
    if (reader.bit() == 1) {
        return sps;
    }

    // Everything before the VUI flag is copied bit for bit, through a second reader because the
    // first has moved on. In an SPS a flag of 0 is followed only by trailing bits, which are
    // written anew below.
    H264BitWriter bits;
    H264BitReader prefix(rbsp, H264BitReader::Policy::zeroFill);
    for (std::size_t i = 0; i < vuiPosition; ++i) {
        bits.write(prefix.bit());
    }
    bits.write("1"); // vui_parameters_present_flag
    bits.write(
        "00000000"); // aspect ratio, overscan, signal type, chroma location, timing, both HRDs, pic_struct
    bits.write("1"); // bitstream_restriction_flag
    bits.write("1"); // motion_vectors_over_pic_boundaries_flag
    bits.write("1"); // max_bytes_per_pic_denom = 0
    bits.write("1"); // max_bits_per_mb_denom = 0
    // Exp-Golomb code: four zeros announce four more bits after the 1, and binary 10000 is 16,
    // less 1 makes 15.
    bits.write("000010000"); // log2_max_mv_length_horizontal = 15
    bits.write("000010000"); // log2_max_mv_length_vertical = 15
    bits.write("1");         // max_num_reorder_frames = 0
    bits.write("010");       // max_dec_frame_buffering = 1
    bits.write("1");         // rbsp_stop_one_bit
    while (bits.size() % 8 != 0) {
        bits.write("0");
    }

    // The NAL header and the three profile and level bytes were kept out of the bit stream and go
    // back in unchanged.
    Bytes out(sps.begin(), sps.begin() + 4);
    const Bytes escaped = bits.escapedBytes();
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

} // namespace orvant
