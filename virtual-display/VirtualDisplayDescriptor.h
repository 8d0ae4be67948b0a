#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

struct VirtualDisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double refreshRate = 0;

    friend bool operator==(const VirtualDisplayMode&, const VirtualDisplayMode&) = default;
};

// Everything a virtual display is made from, checked on construction. The X server takes the name, the
// pixel size and the size in millimetres (the density); identity, modes and scale stay here as the
// display's metadata: a monitor without an output of its own has no modes to switch between nor a refresh
// rate (the output grown over it keeps its own; the capture runs at the session's frame rate), and X has
// no per-monitor scale, so applications draw on it at the screen's one scale.
class VirtualDisplayDescriptor {
public:
    static constexpr std::string_view displayName = "Orvant Virtual Display";
    static constexpr std::uint32_t vendorID = 0xB33F;
    static constexpr double minimumPixelsPerInch = 50.0;
    static constexpr double maximumPixelsPerInch = 600.0;

    // Throws VirtualDisplayError: invalidDimensions for a zero size, a scale other than 1 or 2 or a size the
    // scale does not divide; pixelDensityOutOfRange outside 50...600 pixels per inch.
    VirtualDisplayDescriptor(std::uint32_t width, std::uint32_t height, std::uint32_t refreshRate,
                             std::uint32_t scale, std::uint32_t serialNumber, double pixelsPerInch);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t scale() const { return scale_; }
    std::uint32_t serialNumber() const { return serialNumber_; }
    std::uint32_t productID() const { return productID(width_, height_); }
    double widthMillimetres() const { return width_ * 25.4 / pixelsPerInch_; }
    double heightMillimetres() const { return height_ * 25.4 / pixelsPerInch_; }
    const std::vector<VirtualDisplayMode>& modes() const { return modes_; }
    // The monitor's name on the X server: unique per serial number, so two displays never share one.
    std::string monitorName() const;

    static std::uint32_t productID(std::uint32_t width, std::uint32_t height);
    // The requested mode, then each 16:10 size that fits inside it with exactly its aspect ratio.
    static std::vector<VirtualDisplayMode> modes(std::uint32_t width, std::uint32_t height, double refreshRate);

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t scale_;
    std::uint32_t serialNumber_;
    double pixelsPerInch_;
    std::vector<VirtualDisplayMode> modes_;
};

} // namespace orvant
