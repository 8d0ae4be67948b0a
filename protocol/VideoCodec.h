/*
 * Defines the codec codes; a new one also belongs in allVideoCodecs and in
 * videoCodecFromRawValue's range.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvant {

enum class VideoCodec : std::uint8_t { h264 = 1, hevc = 2 };

inline constexpr std::array<VideoCodec, 2> allVideoCodecs = {VideoCodec::h264, VideoCodec::hevc};

std::optional<VideoCodec> videoCodecFromRawValue(std::uint8_t raw);

} // namespace orvant
