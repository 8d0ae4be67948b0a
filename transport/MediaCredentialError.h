#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// The random generator failed; carries its status.
class MediaCredentialError : public std::exception {
public:
    static MediaCredentialError randomGenerationFailed(std::int32_t status) {
        return MediaCredentialError(status);
    }

    std::int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return rendered_.c_str(); }

    friend bool operator==(const MediaCredentialError& a, const MediaCredentialError& b) {
        return a.status_ == b.status_;
    }

private:
    explicit MediaCredentialError(std::int32_t status)
        : status_(status)
        , rendered_("randomGenerationFailed(" + std::to_string(status) + ")") {}

    std::int32_t status_;
    std::string rendered_;
};

} // namespace orvant
