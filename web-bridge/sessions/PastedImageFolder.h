#pragma once

#include "protocol/Bytes.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace orvant {

// Where an image pasted from a browser is kept as a file, for applications that paste files: a private
// folder (0700) only this user can enter, $XDG_RUNTIME_DIR/orvant, else a new temporary folder. It holds
// one image at a time; the image is removed when the next one replaces it and when the folder is let go.
class PastedImageFolder {
public:
    // `folder` empty: the private folder above, made on first use.
    explicit PastedImageFolder(std::filesystem::path folder = {});
    ~PastedImageFolder();
    PastedImageFolder(const PastedImageFolder&) = delete;
    PastedImageFolder& operator=(const PastedImageFolder&) = delete;

    // Writes the bytes to a new "remote_paste_<UUID>.png" (created exclusively, 0600, never through a
    // link) and removes the previous one; none when the folder or the file cannot be had.
    std::optional<std::filesystem::path> write(ByteView png);
    // Removes the image, and the folder when it was made as a temporary one.
    void clear();

private:
    // Under lock_.
    std::optional<std::filesystem::path> folderLocked();
    void removeCurrentLocked();

    std::mutex lock_; // guards the fields below
    std::filesystem::path folder_;
    bool madeTemporary_ = false;
    std::optional<std::filesystem::path> current_;
};

} // namespace orvant
