#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// The one error of every native wire encoder and decoder. what() renders the case name followed by its
// values, e.g. unsupportedVersion(major: 2, minor: 0), payloadTooLarge(16777217), truncated.
class BinaryCodingError : public std::exception {
public:
    enum class Case {
        unsupportedVersion,
        invalidHeaderLength,
        payloadTooLarge,
        malformedField,
        invalidValue,
        truncated,
        invalidMagic,
    };

    static BinaryCodingError unsupportedVersion(std::uint8_t major, std::uint8_t minor);
    static BinaryCodingError invalidHeaderLength(std::uint16_t length);
    static BinaryCodingError payloadTooLarge(std::uint32_t length);
    // A payload being built: its size, clamped to the 32-bit range.
    static BinaryCodingError payloadTooLargeForSize(std::size_t size);
    static BinaryCodingError malformedField(std::uint16_t fieldID);
    static BinaryCodingError invalidValue(std::string detail);
    static BinaryCodingError truncated();
    static BinaryCodingError invalidMagic();

    Case errorCase() const noexcept { return errorCase_; }
    // unsupportedVersion: the major version; the other cases with a number: that number.
    std::uint32_t number() const noexcept { return number_; }
    // unsupportedVersion only.
    std::uint8_t minorVersion() const noexcept { return minorVersion_; }
    // invalidValue only.
    const std::string& detail() const noexcept { return detail_; }

    const char* what() const noexcept override { return rendered_.c_str(); }

    friend bool operator==(const BinaryCodingError& a, const BinaryCodingError& b) {
        return a.errorCase_ == b.errorCase_ && a.number_ == b.number_ && a.minorVersion_ == b.minorVersion_ &&
               a.detail_ == b.detail_;
    }

private:
    BinaryCodingError(Case errorCase, std::uint32_t number, std::uint8_t minorVersion, std::string detail);

    Case errorCase_;
    std::uint32_t number_;
    std::uint8_t minorVersion_;
    std::string detail_;
    std::string rendered_;
};

} // namespace orvant
