#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// One UTF-8 text kept byte for byte (no terminator or line end) in an owner-only file.
class FileUTF8SecretStore {
public:
    explicit FileUTF8SecretStore(std::filesystem::path fileURL)
        : fileURL_(std::move(fileURL)) {}

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Throws KeychainStoreError::malformedSecret for text that is not valid UTF-8, so that what is saved
    // can always be loaded.
    void save(std::string_view secret) const;
    // Nothing when no file exists; KeychainStoreError::malformedSecret when its bytes are not UTF-8.
    std::optional<std::string> load() const;
    void remove() const;

private:
    std::filesystem::path fileURL_;
};

} // namespace orvant
