#include "security/OwnerOnlyStoreFile.h"

#include "platform/system/OwnerOnlyFile.h"

namespace orvant::OwnerOnlyStoreFile {

namespace fs = std::filesystem;

void save(const fs::path& fileURL, ByteView contents) {
    system::makeOwnerOnlyDirectory(fileURL.has_parent_path() ? fileURL.parent_path() : fs::path("."));
    system::writeOwnerOnlyFileAtomically(fileURL, contents);
}

std::optional<SecretBytes> load(const fs::path& fileURL) {
    // A link counts as present, so that it is refused rather than taken for an empty store.
    if (!fs::exists(fs::symlink_status(fileURL))) {
        return std::nullopt;
    }
    return system::readOwnerOnlyFile(fileURL);
}

void remove(const fs::path& fileURL) {
    system::removeOwnerOnlyFile(fileURL);
}

} // namespace orvant::OwnerOnlyStoreFile
