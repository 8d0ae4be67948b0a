#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvant {

enum class PixelFormat {
    bgra, // one plane, 4 bytes a pixel: blue, green, red, alpha
    nv12, // a full-size luma plane, then one half-size plane of interleaved Cb, Cr
};

// A captured or decoded picture: planes in one shared, immutable block, each with its own stride.
// Copies share the pixels, so a frame handed to the encoder costs no copy. The block is kept alive by
// whatever owns it (a vector, a shared-memory segment of a capture pool, a pooled decoder buffer): the
// last copy gone gives it back.
class PixelBuffer {
public:
    struct Plane {
        std::size_t offset = 0;
        std::size_t stride = 0;
    };

    // Throws std::invalid_argument when the planes do not fit the format, size and storage.
    PixelBuffer(PixelFormat format, int width, int height, std::vector<Plane> planes,
                std::shared_ptr<const std::vector<std::uint8_t>> storage);
    // Over `size` bytes at `bytes`, which stay valid while the pointer's owner lives.
    PixelBuffer(PixelFormat format, int width, int height, std::vector<Plane> planes,
                std::shared_ptr<const std::uint8_t> bytes, std::size_t size);

    // A BGRA picture over the given pixels; stride 0 means tightly packed rows.
    static PixelBuffer bgra(int width, int height, std::vector<std::uint8_t> pixels, std::size_t stride = 0);

    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t planeCount() const { return planes_.size(); }
    std::size_t stride(std::size_t plane) const { return planes_.at(plane).stride; }
    const std::uint8_t* data(std::size_t plane) const { return bytes_.get() + planes_.at(plane).offset; }

private:
    PixelFormat format_;
    int width_;
    int height_;
    std::vector<Plane> planes_;
    std::shared_ptr<const std::uint8_t> bytes_;
    std::size_t size_;
};

} // namespace orvant
