#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvant::cursor {

// The system cursor as the display server hands it out.
struct CursorImage {
    std::uint32_t serial = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hotX = 0;
    std::uint16_t hotY = 0;
    // The theme's name for it ("left_ptr", "xterm", ...), empty when it has none.
    std::string name;
    // Row after row, each pixel 32 bits with premultiplied alpha in the top byte, then red, green, blue.
    std::vector<std::uint32_t> pixels;
};

// The desktop's cursor: a serial that changes whenever the cursor does, and its current image.
class CursorSource {
public:
    virtual ~CursorSource() = default;

    // The serial of the current cursor, as change notifications last reported it: asks the server nothing.
    virtual std::uint32_t serial() = 0;
    // One round trip to the server; none when the read failed.
    virtual std::optional<CursorImage> readImage() = 0;

    // The cursor of the process's display ($DISPLAY); null when there is no display or it cannot report
    // cursor changes.
    static std::shared_ptr<CursorSource> system();
};

} // namespace orvant::cursor
