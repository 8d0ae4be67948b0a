#include "platform/codec/FrameConverter.h"

#include <stdexcept>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace orvant {

namespace {

// The source pixels belong to the pixel buffer; the wrapping frame must not free them.
void keepPixels(void*, std::uint8_t*) {}

} // namespace

FrameConverter::FrameConverter(int width, int height, int threads)
    : width_(width)
    , height_(height)
    , threads_(threads < 1 ? 1 : threads)
    , destination_(av_frame_alloc()) {
    if (destination_ == nullptr) {
        throw std::bad_alloc();
    }
    destination_->format = AV_PIX_FMT_YUV420P;
    destination_->width = width;
    destination_->height = height;
    if (av_frame_get_buffer(destination_, 0) < 0) {
        av_frame_free(&destination_);
        throw std::bad_alloc();
    }
}

FrameConverter::~FrameConverter() {
    releaseContext();
    av_frame_free(&destination_);
}

void FrameConverter::releaseContext() {
    sws_freeContext(context_);
    context_ = nullptr;
}

bool FrameConverter::prepareContext(int sourceWidth, int sourceHeight) {
    if (context_ != nullptr && sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_) {
        return true;
    }
    releaseContext();
    context_ = sws_alloc_context();
    if (context_ == nullptr) {
        return false;
    }
    const bool configured = av_opt_set_int(context_, "srcw", sourceWidth, 0) >= 0 &&
                            av_opt_set_int(context_, "srch", sourceHeight, 0) >= 0 &&
                            av_opt_set_int(context_, "src_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
                            av_opt_set_int(context_, "dstw", width_, 0) >= 0 &&
                            av_opt_set_int(context_, "dsth", height_, 0) >= 0 &&
                            av_opt_set_int(context_, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                            av_opt_set_int(context_, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                            av_opt_set_int(context_, "threads", threads_, 0) >= 0 &&
                            sws_init_context(context_, nullptr, nullptr) >= 0;
    // Full-range RGB in, limited-range BT.709 YCbCr out.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    if (!configured || sws_setColorspaceDetails(context_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
        releaseContext();
        return false;
    }
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    return true;
}

bool FrameConverter::convert(const PixelBuffer& source) {
    if (source.format() != PixelFormat::bgra || source.width() == 0 || source.height() == 0 ||
        !prepareContext(source.width(), source.height())) {
        return false;
    }
    AVFrame* input = av_frame_alloc();
    if (input == nullptr) {
        return false;
    }
    auto* pixels = const_cast<std::uint8_t*>(source.data(0));
    const std::size_t size = source.stride(0) * static_cast<std::size_t>(source.height());
    input->buf[0] = av_buffer_create(pixels, size, keepPixels, nullptr, AV_BUFFER_FLAG_READONLY);
    input->data[0] = pixels;
    input->linesize[0] = static_cast<int>(source.stride(0));
    input->width = source.width();
    input->height = source.height();
    input->format = AV_PIX_FMT_BGRA;
    const bool converted = input->buf[0] != nullptr && sws_scale_frame(context_, destination_, input) >= 0;
    av_frame_free(&input);
    return converted;
}

std::uint8_t* FrameConverter::plane(int index) const {
    return destination_->data[index];
}

int FrameConverter::stride(int index) const {
    return destination_->linesize[index];
}

} // namespace orvant
