/*
 * Converts H.264 configurations and encoded access units to their wire forms and back. Outgoing
 * times pass through the small helpers at the top, which bend values the unsigned fields cannot
 * hold into range, while a bad NAL length size or packet type is thrown as an
 * H264MediaBridgeError. The functions keep no state, so they can be called in any order. Times
 * come back in a microsecond timescale, whatever scale they had before.
 */
#include "video/H264MediaBridge.h"

#include "platform/codec/MediaTimeScale.h"

#include <algorithm>
#include <limits>

namespace orvant {

namespace {

constexpr std::int32_t microsecondsPerSecond = 1'000'000;

// Microseconds of a numeric time, nothing otherwise.
std::optional<std::int64_t> microseconds(MediaTime time) {
    if (!time.isNumeric()) {
        return std::nullopt;
    }
    return convertScale(time, microsecondsPerSecond).value;
}

std::uint64_t presentationMicroseconds(MediaTime time) {
    const std::int64_t value = microseconds(time).value_or(0);
    // Casting a negative value would wrap it to a huge time: -5 would land just below 2^64.
    return value < 1 ? 0 : static_cast<std::uint64_t>(value);
}

std::uint32_t durationMicroseconds(MediaTime time) {
    constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    // Clamped while still 64 bits wide: 5,000,000,000 becomes 4,294,967,295, where a bare cast
    // would leave 705,032,704.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(microseconds(time).value_or(0), 0, largest));
}

} // namespace

H264MediaConfiguration mediaConfiguration(const H264CodecConfiguration& configuration,
                                          std::uint32_t pixelWidth, std::uint32_t pixelHeight) {
    // Must come before the narrowing cast below, which would quietly turn 300 into 44.
    if (configuration.nalUnitHeaderLength < 0 ||
        configuration.nalUnitHeaderLength > std::numeric_limits<std::uint8_t>::max()) {
        throw H264MediaBridgeError::invalidNALHeaderLength(configuration.nalUnitHeaderLength);
    }
    return H264MediaConfiguration(pixelWidth, pixelHeight,
                                  static_cast<std::uint8_t>(configuration.nalUnitHeaderLength),
                                  configuration.sequenceParameterSet, configuration.pictureParameterSet);
}

H264CodecConfiguration codecConfiguration(const H264MediaConfiguration& payload) {
    return {payload.sequenceParameterSet(), payload.pictureParameterSet(),
            std::int32_t{payload.nalUnitHeaderLength()}, std::nullopt};
}

MediaPacket mediaPacket(const EncodedAccessUnit& unit, std::uint32_t streamID, std::uint32_t sequence) {
    const MediaPacketFlags flags = unit.isKeyFrame ? MediaPacketFlags::keyFrame : MediaPacketFlags{};
    return MediaPacket(MediaPacketType::videoAccessUnit, flags, streamID, sequence,
                       presentationMicroseconds(unit.presentationTimeStamp),
                       durationMicroseconds(unit.duration), unit.bytes);
}

EncodedAccessUnit encodedAccessUnit(const MediaPacket& packet) {
    if (packet.type() != MediaPacketType::videoAccessUnit) {
        throw H264MediaBridgeError::wrongPacketType();
    }
    // The wire time is unsigned; anything above the signed maximum would turn negative in the
    // cast, so it is capped first.
    constexpr std::uint64_t largestValue = std::numeric_limits<std::int64_t>::max();
    EncodedAccessUnit unit;
    unit.bytes = packet.payload();
    unit.presentationTimeStamp = MediaTime::make(
        static_cast<std::int64_t>(std::min(packet.presentationTimeMicroseconds(), largestValue)),
        microsecondsPerSecond);
    unit.duration = MediaTime::make(packet.durationMicroseconds(), microsecondsPerSecond);
    unit.isKeyFrame = packet.flags().contains(MediaPacketFlags::keyFrame);
    return unit;
}

} // namespace orvant
