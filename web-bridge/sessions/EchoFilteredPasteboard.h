#pragma once

#include "server-core/clipboard/Pasteboard.h"

#include <memory>

namespace orvant {

// The desktop's clipboard with the host's own writes filtered out of its changes: what the browsers wrote
// is never sent back to them. Main queue only, as the clipboard is.
class EchoFilteredPasteboard final : public Pasteboard {
public:
    explicit EchoFilteredPasteboard(std::shared_ptr<Pasteboard> pasteboard);

    // Whether someone other than this host changed the content since the last call; the first call only
    // notes where the content stands.
    bool changedElsewhere();

    std::int64_t changeCount() override;
    std::optional<std::string> plainText() override;
    std::optional<Bytes> png() override;
    std::optional<Bytes> tiff() override;
    bool isConcealed() override;
    // The write's own change is not one of the changes reported.
    std::int64_t write(const PasteboardItem& item) override;
    std::optional<Bytes> pngRepresentation(ByteView image) override;
    std::optional<Bytes> tiffRepresentation(ByteView image) override;

private:
    const std::shared_ptr<Pasteboard> pasteboard_;
    // The change count last seen or written by the host.
    std::int64_t lastObservedChangeCount_ = -1;
};

} // namespace orvant
