#pragma once

#include "session/testing/ViewerStreamDecoder.h"

#include <functional>
#include <mutex>
#include <optional>

namespace orvant::testing {

// What a viewer shows: the host's stream through the viewer's decoder, each access unit's picture awaited
// and the latest one kept for reading from any thread.
class ViewerScreen {
public:
    // `firstPicture` hears of the first picture, on the decoder's thread.
    explicit ViewerScreen(std::function<void(const PixelBuffer&)> firstPicture = {});

    ViewerStreamDecoder::Received receive(const MediaPacket& packet);
    // Reads the latest picture under the screen's lock; false before the first.
    bool read(const std::function<void(const PixelBuffer&)>& reader);

private:
    struct Keep {
        ViewerScreen* screen;
        void operator()(DecoderOutput output) const;
    };

    std::function<void(const PixelBuffer&)> firstPicture_;
    std::mutex lock_;
    std::optional<PixelBuffer> picture_;
    ViewerStreamDecoder decoder_{Keep{this}};
};

} // namespace orvant::testing
