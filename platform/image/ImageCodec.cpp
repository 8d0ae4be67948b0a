/*
 * Turns image files into RGBA pixels, scales such pixels and writes them as JPEG, with libavcodec
 * for the coding and libswscale for the conversion. The format is told from the leading bytes,
 * which then pick the decoder. All three paths meet in convert, with PaddedPicture holding the
 * RGBA side in rows that swscale can overrun, while RGBAImage keeps its rows tightly packed.
 * Decoding and encoding answer a failure with nullopt; resized gives a blank image instead. Each
 * call builds and frees its own codec and scaler, so calls share no state here.
 */
#include "platform/image/ImageCodec.h"

#include "platform/runtime/CHandle.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace orvant::image {

namespace {

using Context = runtime::CHandle<AVCodecContext, avcodec_free_context>;
using Frame = runtime::CHandle<AVFrame, av_frame_free>;
using Packet = runtime::CHandle<AVPacket, av_packet_free>;
using Scaler = runtime::CHandle<SwsContext, sws_freeContext>;

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

AVCodecID codecOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return AV_CODEC_ID_PNG;
    case ImageFormat::jpeg:
        return AV_CODEC_ID_MJPEG;
    case ImageFormat::gif:
        return AV_CODEC_ID_GIF;
    case ImageFormat::tiff:
        return AV_CODEC_ID_TIFF;
    case ImageFormat::bmp:
        return AV_CODEC_ID_BMP;
    case ImageFormat::webp:
        return AV_CODEC_ID_WEBP;
    }
    return AV_CODEC_ID_NONE;
}

// Converts between packed and planar layouts of the same or another size; false when swscale refuses.
// The JPEG ("J") formats are the plain YUV layouts over the full 0 ... 255 range.
AVPixelFormat withoutRange(AVPixelFormat format, bool& fullRange) {
    // Only ever sets fullRange to true, so the caller starts it at false. YUVJ420P comes back as
    // YUV420P with the flag set, while RGBA passes unchanged and leaves the flag alone.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    default:
        return format;
    }
}

// Converts between layouts and sizes; a JPEG format on either side is taken as full-range YUV.
bool convert(const std::uint8_t* const sourcePlanes[], const int sourceStrides[], int sourceWidth, int sourceHeight,
             AVPixelFormat sourceFormat, std::uint8_t* const targetPlanes[], const int targetStrides[],
             int targetWidth, int targetHeight, AVPixelFormat targetFormat) {
    bool sourceFull = false;
    bool targetFull = false;
    sourceFormat = withoutRange(sourceFormat, sourceFull);
    targetFormat = withoutRange(targetFormat, targetFull);
    Scaler scaler(sws_getContext(sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight, targetFormat,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return false;
    // With the J formats replaced, swscale would take the YUV side as limited range and the
    // contrast would come out wrong. The flags 1 and 0 mean full and limited range; brightness 0
    // and twice 1 << 16, which is 1.0 in 16.16 fixed point, leave brightness, contrast and
    // saturation as they are.
    if (sourceFull || targetFull) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler.get(), coefficients, sourceFull ? 1 : 0, coefficients, targetFull ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
    }
    return sws_scale(scaler.get(), sourcePlanes, sourceStrides, 0, sourceHeight, targetPlanes, targetStrides) ==
           targetHeight;
}

// swscale's vector code works in blocks of pixels and reads and writes whole blocks, past the end of a row
// whose width is not a multiple of the block, the last row's too. It only sees pictures of this kind: rows
// aligned and padded, room past the last one, the exact rows copied in and out.
constexpr int rowAlignment = 64;

class PaddedPicture {
public:
    // Zeroed: what swscale reads of the padding must not be whatever the heap held.
    PaddedPicture(int width, int height, AVPixelFormat format) {
        // One block holds all planes and planes[0] owns it. A width or height of zero or a failed
        // allocation gives a negative result, and the null pointer then makes operator bool false
        // and the destructor harmless.
        const int size = av_image_alloc(planes, strides, width, height, format, rowAlignment);
        if (size < 0)
            planes[0] = nullptr;
        else
            std::memset(planes[0], 0, static_cast<std::size_t>(size));
    }
    // The pixels must hold width * height * 4 bytes, as that many are read.
    explicit PaddedPicture(const RGBAImage& image)
        : PaddedPicture(static_cast<int>(image.width), static_cast<int>(image.height), AV_PIX_FMT_RGBA) {
        const int rowBytes = static_cast<int>(image.width * 4);
        if (planes[0])
            av_image_copy_plane(planes[0], strides[0], image.pixels.data(), rowBytes, rowBytes,
                                static_cast<int>(image.height));
    }
    ~PaddedPicture() { av_freep(&planes[0]); }
    PaddedPicture(const PaddedPicture&) = delete;
    PaddedPicture& operator=(const PaddedPicture&) = delete;

    explicit operator bool() const { return planes[0] != nullptr; }

    std::uint8_t* planes[4] = {};
    int strides[4] = {};
};

// `width` x `height` pixels of the source scaled to an image of that size.
std::optional<RGBAImage> convertToRGBA(const std::uint8_t* const sourcePlanes[], const int sourceStrides[],
                                       int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int width,
                                       int height) {
    PaddedPicture target(width, height, AV_PIX_FMT_RGBA);
    if (!target || !convert(sourcePlanes, sourceStrides, sourceWidth, sourceHeight, sourceFormat, target.planes,
                            target.strides, width, height, AV_PIX_FMT_RGBA))
        return std::nullopt;
    RGBAImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    // A row of 100 pixels takes 400 bytes but has a stride of 448 in the padded target, so the
    // copy goes row by row and leaves the padding behind.
    av_image_copy_plane(image.pixels.data(), width * 4, target.planes[0], target.strides[0], width * 4, height);
    return image;
}

// The decoder's frames come from libavcodec's own padded buffers.
std::optional<RGBAImage> toRGBA(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    return convertToRGBA(frame.data, frame.linesize, frame.width, frame.height,
                         static_cast<AVPixelFormat>(frame.format), frame.width, frame.height);
}

} // namespace

// Looks at the signature only, so a match does not mean that the rest decodes. Input shorter than
// a signature does not match it, and empty input gives nullopt.
std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return ImageFormat::png;
    if (startsWith(bytes, {0xFF, 0xD8, 0xFF}))
        return ImageFormat::jpeg;
    if (startsWith(bytes, {'G', 'I', 'F', '8'}))
        return ImageFormat::gif;
    if (startsWith(bytes, {'I', 'I', 0x2A, 0x00}) || startsWith(bytes, {'M', 'M', 0x00, 0x2A}))
        return ImageFormat::tiff;
    if (startsWith(bytes, {'B', 'M'}))
        return ImageFormat::bmp;
    // RIFF holds other kinds of file too, so the type at byte 8 decides; bytes 4 to 7 are a length
    // and are skipped.
    if (bytes.size() >= 12 && startsWith(bytes, {'R', 'I', 'F', 'F'}) && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return ImageFormat::webp;
    return std::nullopt;
}

std::optional<RGBAImage> decodeImage(std::span<const std::uint8_t> bytes) {
    const std::optional<ImageFormat> format = sniffImageFormat(bytes);
    // packet->size is an int, so longer input could not be described to the decoder.
    if (!format || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    const AVCodec* codec = avcodec_find_decoder(codecOf(*format));
    if (!codec)
        return std::nullopt;
    Context context(avcodec_alloc_context3(codec));
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!context || !packet || !frame)
        return std::nullopt;
    // Set before the codec opens, so that a header claiming huge dimensions can be refused before
    // pixels are allocated for it.
    context->max_pixels = static_cast<std::int64_t>(largestDecodedPixels);
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return std::nullopt;
    // The decoder reads past the end by up to the padding: hand it a padded copy.
    std::vector<std::uint8_t> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(bytes.begin(), bytes.end(), padded.begin());
    packet->data = padded.data();
    packet->size = static_cast<int>(bytes.size());
    if (avcodec_send_packet(context.get(), packet.get()) < 0)
        return std::nullopt;
    // The null packet marks the end of input, so a decoder that holds its picture back hands it
    // over now.
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) < 0)
        return std::nullopt;
    if (static_cast<std::uint64_t>(frame->width) * static_cast<std::uint64_t>(frame->height) > largestDecodedPixels)
        return std::nullopt;
    return toRGBA(*frame);
}

// Gives an image of the asked size even on failure, with 0 raised to 1: 0 x 50 becomes 1 x 50.
// When the source is empty or the scaling fails, all bytes are zero, which is transparent black.
RGBAImage resized(const RGBAImage& image, std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    const PaddedPicture source(image);
    std::optional<RGBAImage> result;
    if (source)
        result = convertToRGBA(source.planes, source.strides, static_cast<int>(image.width),
                               static_cast<int>(image.height), AV_PIX_FMT_RGBA, static_cast<int>(width),
                               static_cast<int>(height));
    if (!result)
        return RGBAImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    return std::move(*result);
}

std::optional<std::vector<std::uint8_t>> encodeJPEG(const RGBAImage& image, double quality) {
    // The length check matters to the row copy in PaddedPicture, which goes by width and height
    // alone.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::nullopt;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return std::nullopt;
    Context context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet)
        return std::nullopt;
    context->width = static_cast<int>(image.width);
    context->height = static_cast<int>(image.height);
    // Chroma at half resolution and full range, as is common in JPEG files. The context, the frame
    // and the convert call below must all name the same format.
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // The encoder will not open without a time base; for a single picture its value has no effect.
    context->time_base = AVRational{1, 25};
    // Makes the encoder follow global_quality instead of a bit rate.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // libavcodec's quantiser scale, 1 (best) to 31; 0.85 lands near the common "quality 85".
    const double scale = std::clamp(1.0 + (1.0 - std::clamp(quality, 0.0, 1.0)) * 15.0, 1.0, 31.0);
    // Quality 0.85 gives scale 3.25 and, times FF_QP2LAMBDA (118), 384. Quality 1 gives 1 and 118,
    // quality 0 gives 16 and 1888, so the upper clamp of 31 is not reached.
    context->global_quality = static_cast<int>(std::lround(scale * FF_QP2LAMBDA));
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return std::nullopt;
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = context->width;
    frame->height = context->height;
    frame->quality = context->global_quality;
    // Format and size have to be set before this, as they decide how much is allocated.
    if (av_frame_get_buffer(frame.get(), rowAlignment) < 0)
        return std::nullopt;
    const PaddedPicture source(image);
    if (!source || !convert(source.planes, source.strides, context->width, context->height, AV_PIX_FMT_RGBA,
                            frame->data, frame->linesize, context->width, context->height, AV_PIX_FMT_YUVJ420P))
        return std::nullopt;
    // The MJPEG encoder holds no frames back, so the packet is ready right after the frame went
    // in.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0)
        return std::nullopt;
    return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

} // namespace orvant::image
