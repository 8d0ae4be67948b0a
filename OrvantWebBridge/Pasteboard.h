#pragma once

#include "protocol/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvant {

// The desktop's clipboard as the sessions see it. Every call is made on the main queue. The change count
// grows with every change, the host's own writes included.
class Pasteboard {
public:
    enum class ImageType { png, tiff };

    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() = 0;
    // The owner marked the content secret (a password copied by the host): it is never sent anywhere.
    virtual bool isConcealed() = 0;
    virtual std::optional<std::string> string() = 0;
    virtual std::optional<Bytes> data(ImageType type) = 0;
    // Any other image the clipboard holds, in whatever encoding it came.
    virtual std::optional<Bytes> anyImage() = 0;

    // Replace the whole content; each returns the new change count.
    virtual std::int64_t setString(const std::string& text) = 0;
    // PNG bytes, and the file holding them when one could be written.
    virtual std::int64_t setImage(const Bytes& png, const std::optional<std::filesystem::path>& file) = 0;
};

} // namespace orvant
