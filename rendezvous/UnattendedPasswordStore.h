#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// Where the permanent password for unattended access is kept, as a salted digest only:
//   base64(salt) ":" base64(SHA-256(salt || UTF-8 password)), salt 16 random bytes: 69 ASCII characters,
// in "Unattended Access Hash.txt" in the application-support folder, owner-only, written atomically.
// The password is trimmed of white space before it is hashed (by the caller) and when it is matched.
class UnattendedPasswordStore {
public:
    static constexpr std::string_view fileName = "Unattended Access Hash.txt";

    // fileName in the application-support folder.
    static std::filesystem::path standardFile();

    explicit UnattendedPasswordStore(std::filesystem::path file)
        : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // A stored text for `password` with a new salt. Throws
    // PasswordAuthenticationError::randomGenerationFailed when the generator fails.
    static std::string makeStoredText(std::string_view password);
    // Whether `password` (trimmed) matches `storedText`; false for any stored text not of the form above.
    // The digests are compared in constant time.
    static bool matches(std::string_view storedText, std::string_view password);

    // Replaces the file (creating its folder owner-only); throws UnattendedPasswordError::notSaved.
    void save(std::string_view storedText) const;
    // Removes the file; no file is no error. Throws UnattendedPasswordError::notRemoved.
    void remove() const;
    // The file's text trimmed of white space; nothing when there is no file, it is empty or not UTF-8, or it
    // cannot be read (logged).
    std::optional<std::string> load() const;

private:
    std::filesystem::path file_;
};

} // namespace orvant
