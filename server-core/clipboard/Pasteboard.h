#pragma once

#include "server-core/clipboard/PasteboardItem.h"

#include <cstdint>

namespace orvant {

// The desktop's general clipboard as the application's toolkit offers it, with the toolkit's image
// conversions (the platform image class). The application hands one to the servers; every call runs on
// the main queue (runtime::MainQueue).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Counts every change of the content, this process's own writes included; it never goes back.
    virtual std::int64_t changeCount() = 0;
    // The content under one representation, when it is offered under it.
    virtual std::optional<std::string> plainText() = 0;
    virtual std::optional<Bytes> png() = 0;
    virtual std::optional<Bytes> tiff() = 0;
    // Whoever put the content there marked it secret (this host for its passwords, password managers for
    // theirs); it never leaves the host.
    virtual bool isConcealed() = 0;

    // Replaces the whole content (an empty item clears it); returns the change count after the write.
    virtual std::int64_t write(const PasteboardItem& item) = 0;

    // Any image the toolkit can read, as PNG or as TIFF; nothing when it cannot read or write it.
    virtual std::optional<Bytes> pngRepresentation(ByteView image) = 0;
    virtual std::optional<Bytes> tiffRepresentation(ByteView image) = 0;
};

} // namespace orvant
