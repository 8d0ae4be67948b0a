/*
 * Takes the head of an access unit frame apart so that tests can compare its fields one by one.
 * The big-endian fields are read in wire order through one advancing offset: tag, flags, an 8-byte
 * time, a 4-byte duration and, when its flag is set, a counted list of rectangles. A field that
 * would run past the end gives no head at all.
 */
#pragma once

#include "platform/codec/PixelRect.h"
#include "protocol/Bytes.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvant::testing {

// The head of a 0x02 frame as a browser reads it.
struct AccessUnitHead {
    std::uint8_t flags = 0;
    std::uint64_t ptsMicros = 0;
    std::uint32_t durationMicros = 0;
    std::optional<std::vector<PixelRect>> changedRects; // only with the changed-rectangles flag
    std::size_t length = 0;                               // where the access unit starts
};

// None when the frame is shorter than its head says.
inline std::optional<AccessUnitHead> readAccessUnitHead(ByteView frame) {
    std::size_t at = 0;
    const auto read = [&frame, &at](std::size_t bytes) -> std::optional<std::uint64_t> {
        // `at` never passes the size, so this subtraction cannot wrap.
        if (frame.size() - at < bytes)
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = value << 8 | frame[at++];
        return value;
    };
    // The tag is stepped over without being compared: the caller has to know the frame's kind.
    const auto tag = read(1);
    const auto flags = read(1);
    const auto pts = read(8);
    const auto duration = read(4);
    if (!tag || !flags || !pts || !duration)
        return std::nullopt;
    AccessUnitHead head{static_cast<std::uint8_t>(*flags), *pts, static_cast<std::uint32_t>(*duration), {}, 0};
    if ((head.flags & BrowserMediaFrames::changedRectsFlag) != 0) {
        const auto count = read(2);
        if (!count)
            return std::nullopt;
        // A count of zero still leaves a list, an empty one, which differs from none.
        head.changedRects.emplace();
        for (std::uint64_t index = 0; index < *count; ++index) {
            const auto x = read(2);
            const auto y = read(2);
            const auto width = read(2);
            const auto height = read(2);
            if (!x || !y || !width || !height)
                return std::nullopt;
            head.changedRects->push_back({static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y),
                                          static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)});
        }
    }
    // 14 without rectangles; with two it is 14 + 2 + 2 * 8 = 32.
    head.length = at;
    return head;
}

} // namespace orvant::testing
