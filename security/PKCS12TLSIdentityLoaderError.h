#pragma once

#include "security/DescribedError.h"

#include <cstdint>
#include <string>

namespace orvant {

class PKCS12TLSIdentityLoaderError : public DescribedError {
public:
    enum class Case {
        importFailed,
        generationFailed,
        incompleteIdentityFiles,
        malformedPassword,
        identityMissing
    };

    static PKCS12TLSIdentityLoaderError importFailed(std::int32_t status);
    static PKCS12TLSIdentityLoaderError generationFailed(std::string message);
    static PKCS12TLSIdentityLoaderError incompleteIdentityFiles();
    static PKCS12TLSIdentityLoaderError malformedPassword();
    static PKCS12TLSIdentityLoaderError identityMissing();

    Case kind() const { return kind_; }
    std::int32_t status() const { return status_; }
    const std::string& message() const { return message_; }

    friend bool operator==(const PKCS12TLSIdentityLoaderError& a, const PKCS12TLSIdentityLoaderError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.message_ == b.message_;
    }

private:
    PKCS12TLSIdentityLoaderError(Case kind, std::string text, std::int32_t status = 0,
                                 std::string message = {});

    Case kind_;
    std::int32_t status_;
    std::string message_;
};

} // namespace orvant
