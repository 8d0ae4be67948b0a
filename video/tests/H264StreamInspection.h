/*
 * Lets tests look inside an encoder's H.264 output. One part works on a bare SPS NAL unit, without
 * start code or length prefix: it parses the VUI that follows the sequence header, or rebuilds the
 * SPS with that VUI removed. The other part runs access units through libavcodec and collects the
 * decoded luma planes with their colour tags, so that pixels, colour signalling and output delay
 * can be compared with what was encoded.
 */
#pragma once

#include "platform/codec/H264BitReader.h"
#include "platform/codec/H264BitWriter.h"
#include "platform/codec/H264SequenceHeader.h"
#include "platform/runtime/CHandle.h"
#include "video/H264Encoder.h"

#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orvant {

// What the tests read back from an SPS's VUI.
struct VuiFacts {
    // The colour codes start at 2, which H.264 defines as unspecified, so an SPS without a colour
    // description reads the same as one that says so outright.
    bool present = false;
    bool colourDescription = false;
    std::uint32_t colourPrimaries = 2;
    std::uint32_t transferCharacteristics = 2;
    std::uint32_t matrixCoefficients = 2;
    bool fullRange = false;
    bool hrd = false;
    bool bitstreamRestriction = false;
    std::uint32_t maxNumReorderFrames = 0;
    std::uint32_t maxDecFrameBuffering = 0;
};

// Needs at least four bytes: NAL header, profile, constraint flags and level, with sps[1] as the
// profile. Fields are read strictly in bitstream order, and unused ones must still be consumed or
// every later field shifts.
inline VuiFacts readVui(const Bytes& sps) {
    const Bytes rbsp = H264Encoder::removeEmulationPreventionBytes(Bytes(sps.begin() + 4, sps.end()));
    H264BitReader reader(rbsp, H264BitReader::Policy::zeroFill);
    // Leaves the reader at vui_parameters_present_flag, the next bit read.
    H264SequenceHeader::read(reader, sps[1]);
    VuiFacts facts;
    facts.present = reader.bit() == 1;
    if (!facts.present) {
        return facts;
    }
    // The short circuit matters: the 8-bit code exists only after a set flag. Code 255 is followed
    // by a 16-bit width and a 16-bit height, skipped as 32 bits.
    if (reader.bit() == 1 && reader.bits(8) == 255) { // aspect_ratio_idc, extended SAR
        reader.bits(32);
    }
    if (reader.bit() == 1) { // overscan_info_present_flag
        reader.bit();
    }
    if (reader.bit() == 1) { // video_signal_type_present_flag
        reader.bits(3);
        facts.fullRange = reader.bit() == 1;
        facts.colourDescription = reader.bit() == 1;
        if (facts.colourDescription) {
            facts.colourPrimaries = reader.bits(8);
            facts.transferCharacteristics = reader.bits(8);
            facts.matrixCoefficients = reader.bits(8);
        }
    }
    if (reader.bit() == 1) { // chroma_loc_info_present_flag
        reader.ue();
        reader.ue();
    }
    if (reader.bit() == 1) { // timing_info_present_flag
        reader.bits(32);
        reader.bits(32);
        reader.bit();
    }
    const bool nalHrd = reader.bit() == 1;
    // After a set NAL flag the next bits are HRD parameters and not the VCL flag, so that flag is
    // read only when the first is 0.
    const bool vclHrd = !nalHrd && reader.bit() == 1;
    facts.hrd = nalHrd || vclHrd;
    if (facts.hrd) {
        return facts; // the tests expect none
    }
    reader.bit(); // pic_struct_present_flag
    facts.bitstreamRestriction = reader.bit() == 1;
    if (facts.bitstreamRestriction) {
        // One flag and four Exp-Golomb values on picture size and motion vector limits precede the
        // two that are kept.
        reader.bit();
        reader.ue();
        reader.ue();
        reader.ue();
        reader.ue();
        facts.maxNumReorderFrames = reader.ue();
        facts.maxDecFrameBuffering = reader.ue();
    }
    return facts;
}

// The same SPS with its VUI cut off, as an encoder without VUI would write it.
inline Bytes withoutVui(const Bytes& sps) {
    const Bytes rbsp = H264Encoder::removeEmulationPreventionBytes(Bytes(sps.begin() + 4, sps.end()));
    H264BitReader reader(rbsp, H264BitReader::Policy::zeroFill);
    const std::size_t position = H264SequenceHeader::read(reader, sps[1]).vuiFlagPosition;
    // The first reader has already moved past the header, so a second one starts again at bit 0 to
    // copy everything before the VUI flag.
    H264BitReader copy(rbsp, H264BitReader::Policy::zeroFill);
    H264BitWriter bits;
    for (std::size_t i = 0; i < position; ++i) {
        bits.write(copy.bit());
    }
    bits.write("01"); // vui_parameters_present_flag, rbsp_stop_one_bit
    // Pads to a whole byte after the stop bit. A position of 45 gives 47 bits with the two above,
    // so one zero is added.
    while (bits.size() % 8 != 0) {
        bits.write(0u);
    }
    Bytes out(sps.begin(), sps.begin() + 4);
    // Removing the VUI changes the bytes, so emulation prevention is applied afresh; the first
    // four bytes were never unescaped and are copied as they are.
    const Bytes escaped = bits.escapedBytes();
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

struct DecodedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> luma; // width x height
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;

    // Rows are packed without padding: at width 640, x 3 and y 2 give index 1283. The caller keeps
    // both coordinates inside the frame.
    std::uint8_t lumaAt(int x, int y) const { return luma[static_cast<std::size_t>(y * width + x)]; }
};

// libavcodec's H.264 decoder fed length-prefixed access units with an avcC record.
class TestDecoder {
public:
    explicit TestDecoder(const Bytes& avcC) {
        context_.reset(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
        // libavcodec wants zeroed padding behind extradata and memory from its own allocator,
        // since avcodec_free_context frees it. It has to be in place before avcodec_open2, which
        // reads the avcC record.
        context_->extradata =
            static_cast<std::uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(avcC.begin(), avcC.end(), context_->extradata);
        context_->extradata_size = static_cast<int>(avcC.size());
        // Frame threading would delay output by extra frames, and framesSoFar would then show more
        // than the stream's own reordering.
        context_->thread_count = 1;
        context_->err_recognition = AV_EF_EXPLODE;
        opened_ = avcodec_open2(context_.get(), nullptr, nullptr) == 0;
        frame_.reset(av_frame_alloc());
    }

    bool opened() const { return opened_; }
    int reorderDepth() const { return context_->has_b_frames; }

    // False when the decoder rejects the unit.
    bool decode(const Bytes& accessUnit) {
        runtime::CHandle<AVPacket, av_packet_free> packet(av_packet_alloc());
        av_new_packet(packet.get(), static_cast<int>(accessUnit.size()));
        std::copy(accessUnit.begin(), accessUnit.end(), packet->data);
        const bool sent = avcodec_send_packet(context_.get(), packet.get()) == 0;
        // Takes out the finished frames at once, because a decoder with unread output may refuse
        // the next packet.
        drain();
        return sent;
    }

    // Sending a null packet makes the decoder release the frames it still holds for reordering. It
    // accepts no further units afterwards and the collected frames are moved out, so call this
    // last.
    std::vector<DecodedFrame> finish() {
        avcodec_send_packet(context_.get(), nullptr);
        drain();
        return std::move(frames_);
    }

    std::size_t framesSoFar() const { return frames_.size(); }

private:
    void drain() {
        // Ends both when the decoder needs more input and when it is fully flushed.
        while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
            DecodedFrame decoded{frame_->width,           frame_->height,    {},
                                 frame_->color_primaries, frame_->color_trc, frame_->colorspace,
                                 frame_->color_range};
            for (int y = 0; y < frame_->height; ++y) {
                // linesize may exceed the width because of alignment, so rows are copied one by
                // one. One byte per sample is assumed, as in 8-bit video.
                const std::uint8_t* row = frame_->data[0] + y * frame_->linesize[0];
                decoded.luma.insert(decoded.luma.end(), row, row + frame_->width);
            }
            frames_.push_back(std::move(decoded));
            av_frame_unref(frame_.get());
        }
    }

    runtime::CHandle<AVCodecContext, avcodec_free_context> context_;
    runtime::CHandle<AVFrame, av_frame_free> frame_;
    bool opened_ = false;
    std::vector<DecodedFrame> frames_;
};

} // namespace orvant
