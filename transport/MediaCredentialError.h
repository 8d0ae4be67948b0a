/*
 * Reports a failed random generator, keeping its status both as a number and in the description.
 * The constructor is private, so errors are made through the factory; status 0, for example, reads
 * "randomGenerationFailed(0)".
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class MediaCredentialErrorCase { randomGenerationFailed };

// The random generator failed; carries its status.
class MediaCredentialError : public OrvantError<MediaCredentialError, MediaCredentialErrorCase> {
public:
    static MediaCredentialError randomGenerationFailed(std::int32_t status) {
        return MediaCredentialError(status);
    }

    std::int32_t status() const noexcept { return status_; }

private:
    explicit MediaCredentialError(std::int32_t status)
        : OrvantError(Case::randomGenerationFailed, "randomGenerationFailed(" + std::to_string(status) + ")")
        , status_(status) {}

    std::int32_t status_;
};

} // namespace orvant
