#include "security/OwnerOnlyStoreFile.h"

#include "platform/system/OwnerOnlyFile.h"

namespace orvant::OwnerOnlyStoreFile {

namespace fs = std::filesystem;

void save(const fs::path& fileURL, ByteView contents) {
    system::makeOwnerOnlyDirectory(fileURL.has_parent_path() ? fileURL.parent_path() : fs::path("."));
    system::writeOwnerOnlyFileAtomically(fileURL, contents);
}

std::optional<Bytes> load(const fs::path& fileURL) {
    if (!fs::exists(fileURL)) {
        return std::nullopt;
    }
    return system::readWholeFile(fileURL);
}

void remove(const fs::path& fileURL) {
    fs::remove(fileURL);
}

} // namespace orvant::OwnerOnlyStoreFile
