#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvant {

// Why a virtual display was not made. The record's code is the case's position plus one (0 = success).
enum class VirtualDisplayErrorCase {
    classesUnavailable,
    invalidDimensions,
    pixelDensityOutOfRange,
    descriptorRejected,
    settingsRejected,
};

class VirtualDisplayError : public OrvantError<VirtualDisplayError, VirtualDisplayErrorCase> {
public:
    static constexpr CaseTexts<Case, 5> texts{{
        "CGVirtualDisplay classes are unavailable",
        "invalid dimensions or scale factor",
        "pixels-per-inch is outside the accepted range",
        "CGVirtualDisplay rejected the descriptor",
        "CGVirtualDisplay rejected the mode settings",
    }};
    using OrvantError::OrvantError;

    // The display server refused the monitor; `cause` says why, for the reason the session shows.
    static VirtualDisplayError descriptorRejected(std::string_view cause) {
        return {Case::descriptorRejected, tableTextWith(Case::descriptorRejected, std::string(": ").append(cause))};
    }

    std::int32_t code() const noexcept { return static_cast<std::int32_t>(errorCase()) + 1; }
};

} // namespace orvant
