#include "web-bridge/sessions/ClipboardSync.h"

#include "platform/runtime/MainQueue.h"
#include "platform/text/UnicodeText.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "web-bridge/BlockingWork.h"
#include "web-bridge/sessions/ClipboardImages.h"
#include "web-bridge/sessions/WebSessionLog.h"

namespace orvant {

namespace {

bool isFileURLPathCharacter(char32_t scalar) {
    return scalar == '/' || isURLPathSegmentCharacter(scalar);
}

std::string fileURL(const std::filesystem::path& file) {
    return "file://" + percentEncoded(file.string(), isFileURLPathCharacter);
}

} // namespace

ClipboardSync::ClipboardSync(const WebSessionEnvironment& environment, std::shared_ptr<InputRouter> input,
                             Broadcast broadcast)
    : pasteboard_(environment.pasteboard ? std::make_shared<EchoFilteredPasteboard>(environment.pasteboard) : nullptr)
    , input_(std::move(input))
    , broadcast_(std::move(broadcast))
    , pastedImages_(environment.pastedImagesFolder) {}

void ClipboardSync::clearPastedImages() {
    pastedImages_.clear();
}

ClipboardSync::Read ClipboardSync::readOnMain() {
    Read read;
    Pasteboard& pasteboard = *pasteboard_;
    // What the host marked secret (a password it copied) never leaves it.
    if (pasteboard.isConcealed())
        return read;
    read.text = pasteboard.plainText();
    // The toolkit offers any image it reads as PNG.
    read.image = pasteboard.png();
    if (!read.image)
        read.image = pasteboard.tiff();
    return read;
}

asio::awaitable<ClipboardSync::Content> ClipboardSync::preview(Read read) {
    Content content;
    content.text = std::move(read.text);
    if (read.image) {
        // Decoding and re-encoding take a while: not on the main queue, not on the sessions' pool.
        std::function<std::optional<std::string>()> preview = [bytes = std::move(*read.image)] {
            std::optional<ClipboardImages::Preview> made = ClipboardImages::prepareImagePreview(bytes);
            return made ? std::optional<std::string>(base64::encode(made->bytes)) : std::nullopt;
        };
        content.imageBase64 = co_await runBlockingWork<std::optional<std::string>>(std::move(preview));
    }
    co_return content;
}

asio::awaitable<void> ClipboardSync::poll() {
    if (!pasteboard_)
        co_return;
    std::function<std::optional<Read>()> check = [this]() -> std::optional<Read> {
        if (!pasteboard_->changedElsewhere())
            return std::nullopt;
        return readOnMain();
    };
    std::optional<Read> read = co_await runtime::MainQueue::run<std::optional<Read>>(std::move(check));
    if (!read || (!read->text && !read->image))
        co_return;
    const Content content = co_await preview(std::move(*read));
    if (!content.text && !content.imageBase64)
        co_return;
    try {
        broadcast_(clipboardDataText(content));
    } catch (const nlohmann::json::exception&) {
        webLog.error("clipboardData could not be encoded");
    }
}

asio::awaitable<ClipboardSync::Content> ClipboardSync::fetchContent() {
    if (!pasteboard_)
        co_return Content{};
    std::function<Read()> read = [this] { return readOnMain(); };
    Read raw = co_await runtime::MainQueue::run<Read>(std::move(read));
    co_return co_await preview(std::move(raw));
}

std::string ClipboardSync::clipboardDataText(const Content& content) {
    nlohmann::json message{{"type", "clipboardData"}};
    if (content.text)
        message["text"] = *content.text;
    if (content.imageBase64)
        message["image"] = *content.imageBase64;
    return jsonText(message);
}

asio::awaitable<void> ClipboardSync::writeText(std::string text) {
    if (!pasteboard_)
        co_return;
    std::function<void()> write = [this, text = std::move(text)] {
        pasteboard_->write(PasteboardItem{.plainText = text});
    };
    co_await runtime::MainQueue::run<void>(std::move(write));
}

asio::awaitable<void> ClipboardSync::writeImage(Bytes png, bool skipWhenPresent) {
    if (!pasteboard_)
        co_return;
    std::function<void()> write = [this, png = std::move(png), skipWhenPresent] {
        if (skipWhenPresent && pasteboard_->png() == png)
            return;
        PasteboardItem item{.png = png};
        if (const std::optional<std::filesystem::path> file = pastedImages_.write(png))
            item.fileURL = fileURL(*file);
        pasteboard_->write(item);
    };
    co_await runtime::MainQueue::run<void>(std::move(write));
}

namespace {

// The browser's image as PNG, made off the pool; none unless the text is strict base64 of an image.
asio::awaitable<std::optional<Bytes>> decodeBrowserImage(std::string data) {
    std::function<std::optional<Bytes>()> decode = [data = std::move(data)]() -> std::optional<Bytes> {
        const std::optional<Bytes> bytes = base64::decodeStrict(data);
        if (!bytes)
            return std::nullopt;
        return ClipboardImages::pngForPasteboard(*bytes);
    };
    co_return co_await runBlockingWork<std::optional<Bytes>>(std::move(decode));
}

} // namespace

asio::awaitable<void> ClipboardSync::handle(const std::shared_ptr<ClientSession>& client,
                                            const BrowserMessage& message) {
    const std::string& type = message.type();
    if (type == "getClipboard") {
        const Content content = co_await fetchContent();
        try {
            client->send(clipboardDataText(content));
        } catch (const nlohmann::json::exception&) {
        }
        co_return;
    }
    if (type == "setClipboard" || type == "pasteText") {
        std::optional<std::string> text = message.string("text");
        if (!text)
            co_return;
        if (type == "pasteText" && !input_->takePasteSlot("Ignoring duplicate pasteText request within 850ms"))
            co_return;
        co_await writeText(std::move(*text));
        if (type == "pasteText")
            input_->startPasteKeystroke();
        co_return;
    }
    if (type == "setImageClipboard" || type == "pasteImage") {
        std::optional<std::string> data = message.string("data");
        if (!data)
            co_return;
        std::optional<Bytes> png = co_await decodeBrowserImage(std::move(*data));
        if (!png)
            co_return;
        const bool paste = type == "pasteImage";
        if (paste && !input_->takePasteSlot("Ignoring duplicate pasteImage request within 850ms"))
            co_return;
        co_await writeImage(std::move(*png), paste);
        if (paste)
            input_->startPasteKeystroke();
    }
}

} // namespace orvant
