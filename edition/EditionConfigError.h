#pragma once

#include <exception>

namespace orvant {

// Why an edition setting was refused; each case has one fixed English text.
class EditionConfigError : public std::exception {
public:
    enum class Case {
        invalidURL,
        invalidSiteURL,
        invalidSupportAddress,
        invalidRendezvousServerURL,
        invalidRelayProofLabel,
        unknownLanguageCode,
    };

    explicit EditionConfigError(Case errorCase) noexcept
        : errorCase_(errorCase) {}

    Case errorCase() const noexcept { return errorCase_; }
    const char* what() const noexcept override;

private:
    Case errorCase_;
};

} // namespace orvant
