/*
 * Checks a picture's planes against its storage once, at construction, so that the accessors need
 * no checks of their own on the layout. Both the vector constructor and bgra end in the
 * constructor over raw bytes, which asks planeShapes what the format needs and compares each plane
 * with it. A mismatch throws, so no buffer with a rejected layout comes to exist.
 */
#include "platform/codec/PixelBuffer.h"

namespace orvant {

namespace {

struct PlaneShape {
    std::size_t rowBytes;
    std::size_t rows;
};

// Bytes and rows each plane needs, in plane order. Odd NV12 sizes round the chroma up: 5 x 3 has
// luma rows of 5 bytes and 2 chroma rows of 6 bytes, three Cb, Cr pairs.
std::vector<PlaneShape> planeShapes(PixelFormat format, std::size_t width, std::size_t height) {
    switch (format) {
    case PixelFormat::bgra:
        return {{width * 4, height}};
    case PixelFormat::nv12:
        return {{width, height}, {(width + 1) / 2 * 2, (height + 1) / 2}};
    }
    throw std::invalid_argument("unknown pixel format");
}

} // namespace

namespace {

std::shared_ptr<const std::uint8_t> bytesOf(const std::shared_ptr<const std::vector<std::uint8_t>>& storage) {
    if (!storage) {
        throw std::invalid_argument("pixel buffer has no storage");
    }
    // Points at the bytes but shares ownership of the vector, which therefore lives as long as the
    // last copy of the pointer.
    return std::shared_ptr<const std::uint8_t>(storage, storage->data());
}

} // namespace

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height, std::vector<Plane> planes,
                         std::shared_ptr<const std::vector<std::uint8_t>> storage)
    : PixelBuffer(format, width, height, std::move(planes), bytesOf(storage), storage ? storage->size() : 0) {
}

PixelBuffer::PixelBuffer(PixelFormat format, int width, int height, std::vector<Plane> planes,
                         std::shared_ptr<const std::uint8_t> bytes, std::size_t size)
    : format_(format)
    , width_(width)
    , height_(height)
    , planes_(std::move(planes))
    , bytes_(std::move(bytes))
    , size_(size) {
    // Must come before the casts to std::size_t below, which would turn a negative size into a
    // huge one.
    if (width < 0 || height < 0) {
        throw std::invalid_argument("pixel buffer size is negative");
    }
    if (!bytes_ && size_ > 0) {
        throw std::invalid_argument("pixel buffer has no storage");
    }
    const auto shapes =
        planeShapes(format, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    if (planes_.size() != shapes.size()) {
        throw std::invalid_argument("pixel buffer plane count does not match its format");
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Plane& plane = planes_[i];
        if (plane.stride < shapes[i].rowBytes) {
            throw std::invalid_argument("pixel buffer stride is shorter than a row");
        }
        // The last row needs no padding after it: 3 rows of 5 bytes at stride 8 need 8 * 2 + 5 =
        // 21 bytes, not 24.
        const std::size_t needed =
            shapes[i].rows == 0 ? 0 : plane.stride * (shapes[i].rows - 1) + shapes[i].rowBytes;
        // The offset is compared first so that the unsigned subtraction cannot wrap.
        if (plane.offset > size_ || size_ - plane.offset < needed) {
            throw std::invalid_argument("pixel buffer plane lies outside its storage");
        }
    }
}

PixelBuffer PixelBuffer::bgra(int width, int height, std::vector<std::uint8_t> pixels, std::size_t stride) {
    // A negative width gives 0 here and is left for the constructor to reject.
    const std::size_t rowBytes = width < 0 ? 0 : static_cast<std::size_t>(width) * 4;
    return PixelBuffer(PixelFormat::bgra, width, height, {{0, stride == 0 ? rowBytes : stride}},
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels)));
}

} // namespace orvant
