#include "platform/image/ImageCodec.h"
#include "platform/image/PNGEncoder.h"
#include "platform/runtime/CHandle.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace orvant::image {
namespace {

constexpr std::uint8_t dark = 40;
constexpr std::uint8_t bright = 200;

// The picture every case shows: its left half dark, the rest bright, so a row laid out wrongly shows.
std::uint8_t lumaAt(int x, int width) {
    return x < width / 2 ? dark : bright;
}

// A grey picture as libavcodec's own JPEG encoder writes it with the given chroma layout.
std::vector<std::uint8_t> jpegOf(int width, int height, AVPixelFormat layout) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    runtime::CHandle<AVCodecContext, avcodec_free_context> context(avcodec_alloc_context3(codec));
    runtime::CHandle<AVFrame, av_frame_free> frame(av_frame_alloc());
    runtime::CHandle<AVPacket, av_packet_free> packet(av_packet_alloc());
    context->width = width;
    context->height = height;
    context->pix_fmt = layout;
    context->time_base = AVRational{1, 25};
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = 2 * FF_QP2LAMBDA;
    EXPECT_EQ(avcodec_open2(context.get(), codec, nullptr), 0);
    frame->format = layout;
    frame->width = width;
    frame->height = height;
    frame->quality = context->global_quality;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    const int chromaWidth = layout == AV_PIX_FMT_YUVJ444P ? width : (width + 1) / 2;
    const int chromaHeight = layout == AV_PIX_FMT_YUVJ420P ? (height + 1) / 2 : height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = lumaAt(x, width);
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < chromaHeight; ++y)
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], chromaWidth, 128);
    EXPECT_EQ(avcodec_send_frame(context.get(), frame.get()), 0);
    EXPECT_EQ(avcodec_receive_packet(context.get(), packet.get()), 0);
    return {packet->data, packet->data + packet->size};
}

std::vector<std::uint8_t> pngOf(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t grey = lumaAt(static_cast<int>(x), static_cast<int>(width));
            rgba.insert(rgba.end(), {grey, grey, grey, 255});
        }
    return *encodePNGFromRGBA(rgba, width, height);
}

void expectThePicture(const RGBAImage& image, std::uint32_t width, std::uint32_t height, const std::string& name) {
    ASSERT_EQ(image.width, width) << name;
    ASSERT_EQ(image.height, height) << name;
    ASSERT_EQ(image.pixels.size(), std::size_t{width} * height * 4) << name;
    // Corners and the middle of the last row, which vector code past the row's end would have touched.
    for (std::uint32_t y : {0u, height - 1})
        for (std::uint32_t x : {0u, width * 3 / 4, width - 1}) {
            const std::uint8_t* pixel = &image.pixels[(std::size_t{y} * width + x) * 4];
            const int want = lumaAt(static_cast<int>(x), static_cast<int>(width));
            EXPECT_NEAR(pixel[0], want, 24) << name << " at " << x << "," << y;
            EXPECT_NEAR(pixel[1], want, 24) << name << " at " << x << "," << y;
            EXPECT_EQ(pixel[3], 255) << name << " at " << x << "," << y;
        }
}

// What a pasted picture goes through: decoded, scaled to a preview, written as a JPEG. swscale's vector code
// reads and writes in blocks past a row whose width is no multiple of its block; an overwrite past a heap
// block shows as an abort at its free under the checking allocator the plain tree's tests run with.
TEST(ImageCodecTest, PicturesOfEveryWidthAndChromaLayoutDecodeScaleAndEncodeWithinTheirBuffers) {
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{1000, 750}, {333, 222}, {300, 200}, {1, 8}, {9, 8}};
    const std::pair<AVPixelFormat, const char*> layouts[] = {
        {AV_PIX_FMT_YUVJ420P, "yuvj420p"}, {AV_PIX_FMT_YUVJ422P, "yuvj422p"}, {AV_PIX_FMT_YUVJ444P, "yuvj444p"}};
    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        std::uint32_t width;
        std::uint32_t height;
    };
    std::vector<Case> cases;
    for (const Size& size : sizes)
        for (const auto& [layout, layoutName] : layouts)
            cases.push_back({std::to_string(size.width) + "x" + std::to_string(size.height) + " " + layoutName,
                             jpegOf(size.width, size.height, layout), static_cast<std::uint32_t>(size.width),
                             static_cast<std::uint32_t>(size.height)});
    cases.push_back({"333x222 PNG", pngOf(333, 222), 333, 222});

    for (const Case& c : cases) {
        const std::optional<RGBAImage> decoded = decodeImage(c.file);
        ASSERT_TRUE(decoded) << c.name;
        expectThePicture(*decoded, c.width, c.height, c.name);

        const std::uint32_t previewWidth = c.width / 3 + 1;
        const std::uint32_t previewHeight = c.height / 3 + 1;
        expectThePicture(resized(*decoded, previewWidth, previewHeight), previewWidth, previewHeight,
                         c.name + " resized");

        const std::optional<std::vector<std::uint8_t>> jpeg = encodeJPEG(*decoded, 0.85);
        ASSERT_TRUE(jpeg) << c.name;
        const std::optional<RGBAImage> again = decodeImage(*jpeg);
        ASSERT_TRUE(again) << c.name;
        expectThePicture(*again, c.width, c.height, c.name + " as JPEG");
    }
}

} // namespace
} // namespace orvant::image
