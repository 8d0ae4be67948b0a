#include "web-bridge/sessions/EchoFilteredPasteboard.h"

namespace orvant {

EchoFilteredPasteboard::EchoFilteredPasteboard(std::shared_ptr<Pasteboard> pasteboard)
    : pasteboard_(std::move(pasteboard)) {}

bool EchoFilteredPasteboard::changedElsewhere() {
    const std::int64_t count = pasteboard_->changeCount();
    if (lastObservedChangeCount_ == -1) {
        lastObservedChangeCount_ = count;
        return false;
    }
    if (count == lastObservedChangeCount_)
        return false;
    lastObservedChangeCount_ = count;
    return true;
}

std::int64_t EchoFilteredPasteboard::changeCount() {
    return pasteboard_->changeCount();
}

std::optional<std::string> EchoFilteredPasteboard::plainText() {
    return pasteboard_->plainText();
}

std::optional<Bytes> EchoFilteredPasteboard::png() {
    return pasteboard_->png();
}

std::optional<Bytes> EchoFilteredPasteboard::tiff() {
    return pasteboard_->tiff();
}

bool EchoFilteredPasteboard::isConcealed() {
    return pasteboard_->isConcealed();
}

std::int64_t EchoFilteredPasteboard::write(const PasteboardItem& item) {
    lastObservedChangeCount_ = pasteboard_->write(item);
    return lastObservedChangeCount_;
}

std::optional<Bytes> EchoFilteredPasteboard::pngRepresentation(ByteView image) {
    return pasteboard_->pngRepresentation(image);
}

std::optional<Bytes> EchoFilteredPasteboard::tiffRepresentation(ByteView image) {
    return pasteboard_->tiffRepresentation(image);
}

} // namespace orvant
