/*
 * Packs codec configuration, encoded pictures and audio into tagged binary messages for browsers,
 * and converts times in seconds to the integer microseconds those messages carry. The append
 * helpers write fields in order and do not check ranges, so the frame builders test sizes first
 * where a value might not fit. PtsClock is the one stateful part: it remembers the first finite
 * time it sees and measures later ones from it.
 */
#include "web-bridge/shared-capture/BrowserMediaFrames.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvant::BrowserMediaFrames {

namespace {

constexpr std::size_t u16Limit = 0xFFFF;

// High byte first: 0x1234 is written as 0x12, 0x34.
void appendU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendU32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendU64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The cast would silently cut a length above 65535 and leave the reader out of step, so the caller
// must check the size beforehand.
void appendWithLength(Bytes& out, ByteView part) {
    appendU16(out, static_cast<std::uint16_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
}

bool fitsU16(std::int64_t value) {
    return value >= 0 && value <= static_cast<std::int64_t>(u16Limit);
}

// One rectangle outside the range rejects the whole list, because leaving it out would tell the
// browser that its area had not changed.
bool fitsRectFields(const std::vector<PixelRect>& rects) {
    return rects.size() <= u16Limit && std::all_of(rects.begin(), rects.end(), [](const PixelRect& rect) {
               return fitsU16(rect.x) && fitsU16(rect.y) && fitsU16(rect.width) && fitsU16(rect.height);
           });
}

// Truncated toward zero; none unless finite and within 0 ... max.
std::optional<std::uint64_t> wholeMicros(double seconds, double max) {
    const double micros = seconds * 1'000'000.0;
    if (!std::isfinite(micros) || micros < 0)
        return std::nullopt;
    // Too large a value is clamped to the maximum, not refused: 5000 s with a 32-bit maximum gives
    // 4294967295.
    if (micros >= max)
        return static_cast<std::uint64_t>(max);
    return static_cast<std::uint64_t>(micros);
}

} // namespace

std::optional<Bytes> configurationFrame(const H264CodecConfiguration& configuration, const SessionOffer& offer) {
    const Bytes noRecord;
    const Bytes& avcC = configuration.avcCRecord ? *configuration.avcCRecord : noRecord;
    if (configuration.sequenceParameterSet.size() > u16Limit || configuration.pictureParameterSet.size() > u16Limit ||
        avcC.size() > u16Limit || offer.pixelWidth() > u16Limit || offer.pixelHeight() > u16Limit)
        return std::nullopt;
    Bytes frame;
    // 11 is the tag byte, three two-byte lengths and the two-byte width and height.
    frame.reserve(11 + configuration.sequenceParameterSet.size() + configuration.pictureParameterSet.size() +
                  avcC.size());
    frame.push_back(configurationTag);
    appendWithLength(frame, configuration.sequenceParameterSet);
    appendWithLength(frame, configuration.pictureParameterSet);
    appendU16(frame, static_cast<std::uint16_t>(offer.pixelWidth()));
    appendU16(frame, static_cast<std::uint16_t>(offer.pixelHeight()));
    appendWithLength(frame, avcC);
    return frame;
}

Bytes accessUnitFrame(bool isKeyFrame, std::uint64_t ptsMicros, std::uint32_t durationMicros,
                      const std::optional<std::vector<PixelRect>>& changedRects, ByteView accessUnit) {
    // An empty list still counts as rectangles: the flag is set and a count of 0 follows, meaning
    // nothing changed. A missing list leaves the flag clear.
    const bool withRects = !isKeyFrame && changedRects && fitsRectFields(*changedRects);
    Bytes frame;
    // With three rectangles, 14 + 2 + 24 = 40 bytes precede the access unit.
    frame.reserve(accessUnitHeadLength + (withRects ? 2 + 8 * changedRects->size() : 0) + accessUnit.size());
    frame.push_back(accessUnitTag);
    frame.push_back(static_cast<std::uint8_t>((isKeyFrame ? keyFrameFlag : 0) | (withRects ? changedRectsFlag : 0)));
    appendU64(frame, ptsMicros);
    appendU32(frame, durationMicros);
    if (withRects) {
        appendU16(frame, static_cast<std::uint16_t>(changedRects->size()));
        for (const PixelRect& rect : *changedRects) {
            for (const std::int32_t value : {rect.x, rect.y, rect.width, rect.height})
                appendU16(frame, static_cast<std::uint16_t>(value));
        }
    }
    frame.insert(frame.end(), accessUnit.begin(), accessUnit.end());
    return frame;
}

Bytes audioFrame(const AudioChunk& chunk) {
    Bytes frame;
    frame.reserve(audioHeadLength + chunk.pcmData.size());
    frame.push_back(audioTag);
    frame.push_back(chunk.channels);
    appendU32(frame, chunk.sampleRate);
    appendU16(frame, chunk.numFrames);
    appendU64(frame, chunk.presentationTimeMicroseconds);
    frame.insert(frame.end(), chunk.pcmData.begin(), chunk.pcmData.end());
    return frame;
}

// The fallback divides whole numbers, so 60 frames per second give 16666. A rate of 0 is raised to
// 1 to avoid dividing by zero, which gives one second.
std::uint32_t durationMicros(double durationSeconds, std::uint16_t framesPerSecond) {
    if (std::isfinite(durationSeconds) && durationSeconds > 0) {
        if (auto micros = wholeMicros(durationSeconds, std::numeric_limits<std::uint32_t>::max()))
            return static_cast<std::uint32_t>(*micros);
    }
    return 1'000'000U / std::max<std::uint32_t>(framesPerSecond, 1);
}

// Reads back the big-endian time that accessUnitFrame writes after the tag and flag bytes, at
// offsets 2 to 9. A frame too short to hold it yields 0. The tag is not checked, so pass only
// access-unit frames.
std::uint64_t accessUnitPtsMicros(ByteView frame) {
    if (frame.size() < 10)
        return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 2; i < 10; ++i)
        value = (value << 8) | frame[i];
    return value;
}

} // namespace orvant::BrowserMediaFrames

namespace orvant {

// If the first time is 10.0 s, it maps to 0 and 10.5 s maps to 500000. A time before the base,
// such as 9.9 s, also gives 0, as does one that is not finite.
std::uint64_t PtsClock::relativeMicros(double seconds) {
    double base = 0;
    {
        std::lock_guard guard(lock_);
        // A non-finite time must not become the base, since every later difference would then be
        // non-finite and come out as 0.
        if (!firstPtsSeconds_ && std::isfinite(seconds))
            firstPtsSeconds_ = seconds;
        base = firstPtsSeconds_.value_or(0.0);
    }
    const double micros = (seconds - base) * 1'000'000.0;
    if (!std::isfinite(micros) || micros < 0)
        return 0;
    // 2^64 as a double: anything at or above it does not fit.
    constexpr double limit = 18446744073709551616.0;
    // Converting a double that does not fit the integer type is undefined behaviour, so the range
    // is checked before the cast.
    if (micros >= limit)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(micros);
}

} // namespace orvant
