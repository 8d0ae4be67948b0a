#pragma once

#include "security/PasswordVerifier.h"

#include <filesystem>
#include <optional>

namespace orvant {

// A verifier kept as its 53-byte record in an owner-only file.
class FilePasswordVerifierStore {
public:
    explicit FilePasswordVerifierStore(std::filesystem::path fileURL)
        : fileURL_(std::move(fileURL)) {}

    const std::filesystem::path& fileURL() const { return fileURL_; }

    void save(const PasswordVerifier& verifier) const;
    // Nothing when no file exists; KeychainStoreError::malformedRecord when it is not a valid record.
    std::optional<PasswordVerifier> load() const;
    // Removes the file if there is one.
    void remove() const;

private:
    std::filesystem::path fileURL_;
};

} // namespace orvant
