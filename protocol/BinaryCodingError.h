#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvant {

enum class BinaryCodingErrorCase {
    unsupportedVersion,
    invalidHeaderLength,
    payloadTooLarge,
    malformedField,
    invalidValue,
    truncated,
    invalidMagic,
};

// The one error of every native wire encoder and decoder. what() renders the case name followed by its
// values, e.g. unsupportedVersion(major: 2, minor: 0), payloadTooLarge(16777217), truncated.
class BinaryCodingError : public OrvantError<BinaryCodingError, BinaryCodingErrorCase> {
public:
    static BinaryCodingError unsupportedVersion(std::uint8_t major, std::uint8_t minor);
    static BinaryCodingError invalidHeaderLength(std::uint16_t length);
    static BinaryCodingError payloadTooLarge(std::uint32_t length);
    // A payload being built: its size, clamped to the 32-bit range.
    static BinaryCodingError payloadTooLargeForSize(std::size_t size);
    static BinaryCodingError malformedField(std::uint16_t fieldID);
    static BinaryCodingError invalidValue(std::string detail);
    static BinaryCodingError truncated();
    static BinaryCodingError invalidMagic();

    // unsupportedVersion: the major version; the other cases with a number: that number.
    std::uint32_t number() const noexcept { return number_; }
    // unsupportedVersion only.
    std::uint8_t minorVersion() const noexcept { return minorVersion_; }
    // invalidValue only.
    const std::string& detail() const noexcept { return detail_; }

private:
    // The description shows every value, so the idiom's equality covers them.
    BinaryCodingError(Case errorCase, std::uint32_t number, std::uint8_t minorVersion, std::string detail);

    std::uint32_t number_;
    std::uint8_t minorVersion_;
    std::string detail_;
};

} // namespace orvant
