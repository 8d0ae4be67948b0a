#pragma once

#include "web-bridge/sessions/BrowserMessage.h"
#include "web-bridge/sessions/ClientSession.h"
#include "web-bridge/sessions/EchoFilteredPasteboard.h"
#include "web-bridge/sessions/InputRouter.h"
#include "web-bridge/sessions/PastedImageFolder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvant {

// The desktop's clipboard and the browsers': what others copy on the host reaches every browser (never
// what the host marked secret, never the browsers' own writes), and what a browser copies or pastes is
// written to it, images as PNG in a private file. Without a clipboard nothing is synchronised.
class ClipboardSync {
public:
    using Broadcast = std::function<void(const std::string& text)>;

    ClipboardSync(const WebSessionEnvironment& environment, std::shared_ptr<InputRouter> input, Broadcast broadcast);

    // One round of the monitor, while browsers watch.
    asio::awaitable<void> poll();
    // "getClipboard", "setClipboard", "pasteText", "setImageClipboard" and "pasteImage".
    asio::awaitable<void> handle(const std::shared_ptr<ClientSession>& client, const BrowserMessage& message);
    void clearPastedImages();

private:
    struct Content {
        std::optional<std::string> text;
        std::optional<std::string> imageBase64;
    };
    struct Read {
        std::optional<std::string> text;
        std::optional<Bytes> image;
    };
    // On the main queue.
    Read readOnMain();
    asio::awaitable<Content> preview(Read read);
    asio::awaitable<Content> fetchContent();
    static std::string clipboardDataText(const Content& content);
    asio::awaitable<void> writeText(std::string text);
    asio::awaitable<void> writeImage(Bytes png, bool skipWhenPresent);

    const std::shared_ptr<EchoFilteredPasteboard> pasteboard_;
    const std::shared_ptr<InputRouter> input_;
    const Broadcast broadcast_;
    PastedImageFolder pastedImages_;
};

} // namespace orvant
