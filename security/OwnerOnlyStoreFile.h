#pragma once

#include "platform/system/SecretBytes.h"
#include "protocol/Bytes.h"

#include <filesystem>
#include <optional>

// The file steps shared by the verifier and secret stores.
namespace orvant::OwnerOnlyStoreFile {

// Creates the file's folder when missing, makes it 0700 (also when it existed) and replaces the file
// atomically with an owner-only (0600) one.
void save(const std::filesystem::path& fileURL, ByteView contents);

// The file's bytes, or nothing when no file exists there; a file that is not owner-only is refused
// (system::readOwnerOnlyFile).
std::optional<SecretBytes> load(const std::filesystem::path& fileURL);

// Removes the file when one exists, and what killed saves of it left behind.
void remove(const std::filesystem::path& fileURL);

} // namespace orvant::OwnerOnlyStoreFile
