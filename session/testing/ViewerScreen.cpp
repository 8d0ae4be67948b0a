/*
 * Turns host packets into pictures synchronously for the caller, while the decoder's thread stores
 * them under a lock that `read` shares.
 */
#include "session/testing/ViewerScreen.h"

namespace orvant::testing {

ViewerScreen::ViewerScreen(std::function<void(const PixelBuffer&)> firstPicture)
    : firstPicture_(std::move(firstPicture)) {}

ViewerStreamDecoder::Received ViewerScreen::receive(const MediaPacket& packet) {
    const ViewerStreamDecoder::Received received = decoder_.receive(packet);
    // Waits here, so a `read` after this call finds the picture if decoding gave one.
    if (received == ViewerStreamDecoder::Received::accessUnit)
        decoder_.complete();
    return received;
}

bool ViewerScreen::read(const std::function<void(const PixelBuffer&)>& reader) {
    std::lock_guard guard(lock_);
    if (!picture_)
        return false;
    reader(*picture_);
    return true;
}

void ViewerScreen::Keep::operator()(DecoderOutput output) const {
    auto* frame = std::get_if<DecodedVideoFrame>(&output);
    if (!frame)
        return;
    // Pictures come out one after the other on the decoder's thread, so only this thread sets the first.
    bool first = false;
    {
        std::lock_guard guard(screen->lock_);
        first = !screen->picture_;
    }
    // Called without the lock, so the callback may itself call `read`, which still returns false
    // because the picture is stored afterwards.
    if (first && screen->firstPicture_)
        screen->firstPicture_(frame->pixelBuffer);
    std::lock_guard guard(screen->lock_);
    screen->picture_ = std::move(frame->pixelBuffer);
}

} // namespace orvant::testing
