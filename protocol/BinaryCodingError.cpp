/*
 * Builds the wire coding errors: each factory fills the values its case uses and leaves the others
 * zero or empty, and the private constructor renders the text from them. A new case needs both a
 * factory and a branch in render.
 */
#include "protocol/BinaryCodingError.h"

#include <algorithm>
#include <utility>

namespace orvant {

namespace {

std::string render(BinaryCodingError::Case errorCase, std::uint32_t number, std::uint8_t minorVersion,
                   const std::string& detail) {
    using Case = BinaryCodingError::Case;
    // There is no default branch, so compilers that warn about unhandled enumerators can point out
    // a missing case.
    switch (errorCase) {
    case Case::unsupportedVersion:
        return "unsupportedVersion(major: " + std::to_string(number) +
               ", minor: " + std::to_string(minorVersion) + ")";
    case Case::invalidHeaderLength:
        return "invalidHeaderLength(" + std::to_string(number) + ")";
    case Case::payloadTooLarge:
        return "payloadTooLarge(" + std::to_string(number) + ")";
    case Case::malformedField:
        return "malformedField(" + std::to_string(number) + ")";
    case Case::invalidValue:
        return "invalidValue(\"" + detail + "\")";
    case Case::truncated:
        return "truncated";
    case Case::invalidMagic:
        return "invalidMagic";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

} // namespace

// The base class is initialised before the members, so render reads detail before it is moved into
// detail_.
BinaryCodingError::BinaryCodingError(Case errorCase, std::uint32_t number, std::uint8_t minorVersion,
                                     std::string detail)
    : OrvantError(errorCase, render(errorCase, number, minorVersion, detail))
    , number_(number)
    , minorVersion_(minorVersion)
    , detail_(std::move(detail)) {}

BinaryCodingError BinaryCodingError::unsupportedVersion(std::uint8_t major, std::uint8_t minor) {
    return {Case::unsupportedVersion, major, minor, {}};
}

BinaryCodingError BinaryCodingError::invalidHeaderLength(std::uint16_t length) {
    return {Case::invalidHeaderLength, length, 0, {}};
}

BinaryCodingError BinaryCodingError::payloadTooLarge(std::uint32_t length) {
    return {Case::payloadTooLarge, length, 0, {}};
}

BinaryCodingError BinaryCodingError::payloadTooLargeForSize(std::size_t size) {
    // The clamp comes before the cast, which would otherwise wrap: a size of 4294967296 is
    // reported as 4294967295, not as 0.
    return payloadTooLarge(static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)));
}

BinaryCodingError BinaryCodingError::malformedField(std::uint16_t fieldID) {
    return {Case::malformedField, fieldID, 0, {}};
}

BinaryCodingError BinaryCodingError::invalidValue(std::string detail) {
    return {Case::invalidValue, 0, 0, std::move(detail)};
}

BinaryCodingError BinaryCodingError::truncated() {
    return {Case::truncated, 0, 0, {}};
}

BinaryCodingError BinaryCodingError::invalidMagic() {
    return {Case::invalidMagic, 0, 0, {}};
}

} // namespace orvant
