#include "OrvantWebBridge/BlockingWork.h"
#include "OrvantWebBridge/ClipboardImages.h"
#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "platform/runtime/MainQueue.h"
#include "platform/text/UnicodeText.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"

namespace orvant {

namespace {

constexpr std::chrono::milliseconds monitorPeriod{400};

bool isFileURLPathCharacter(char32_t scalar) {
    return scalar == '/' || isURLPathSegmentCharacter(scalar);
}

std::string fileURL(const std::filesystem::path& file) {
    return "file://" + percentEncoded(file.string(), isFileURLPathCharacter);
}

} // namespace

asio::awaitable<void> WebSessionCoordinator::runPasteboardMonitor(std::weak_ptr<WebSessionCoordinator> weak,
                                                                  runtime::Clock* clock, std::stop_token token) {
    for (;;) {
        const MonitorTick tick = co_await nextMonitorTick(weak, clock, monitorPeriod, token);
        if (!tick.self)
            co_return;
        if (tick.watched())
            co_await tick.self->pollPasteboard();
    }
}

WebSessionCoordinator::PasteboardRead WebSessionCoordinator::readPasteboardOnMain() {
    PasteboardRead read;
    Pasteboard& pasteboard = *environment_.pasteboard;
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

asio::awaitable<WebSessionCoordinator::PasteboardContent>
WebSessionCoordinator::previewContent(PasteboardRead read) {
    PasteboardContent content;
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

asio::awaitable<void> WebSessionCoordinator::pollPasteboard() {
    if (!environment_.pasteboard)
        co_return;
    std::function<std::optional<PasteboardRead>()> check = [this]() -> std::optional<PasteboardRead> {
        const std::int64_t count = environment_.pasteboard->changeCount();
        if (lastObservedChangeCount_ == -1) {
            lastObservedChangeCount_ = count;
            return std::nullopt;
        }
        if (count == lastObservedChangeCount_)
            return std::nullopt;
        lastObservedChangeCount_ = count;
        return readPasteboardOnMain();
    };
    std::optional<PasteboardRead> read = co_await runtime::MainQueue::run<std::optional<PasteboardRead>>(std::move(check));
    if (!read || (!read->text && !read->image))
        co_return;
    const PasteboardContent content = co_await previewContent(std::move(*read));
    if (!content.text && !content.imageBase64)
        co_return;
    try {
        broadcast(clipboardDataText(content));
    } catch (const nlohmann::json::exception&) {
        webLog.error("clipboardData could not be encoded");
    }
}

asio::awaitable<WebSessionCoordinator::PasteboardContent> WebSessionCoordinator::fetchPasteboardContent() {
    if (!environment_.pasteboard)
        co_return PasteboardContent{};
    std::function<PasteboardRead()> read = [this] { return readPasteboardOnMain(); };
    PasteboardRead raw = co_await runtime::MainQueue::run<PasteboardRead>(std::move(read));
    co_return co_await previewContent(std::move(raw));
}

std::string WebSessionCoordinator::clipboardDataText(const PasteboardContent& content) {
    nlohmann::json message{{"type", "clipboardData"}};
    if (content.text)
        message["text"] = *content.text;
    if (content.imageBase64)
        message["image"] = *content.imageBase64;
    return jsonText(message);
}

asio::awaitable<void> WebSessionCoordinator::writePasteboardText(std::string text) {
    if (!environment_.pasteboard)
        co_return;
    std::function<void()> write = [this, text = std::move(text)] {
        // The host's own write is not sent back to the browsers.
        lastObservedChangeCount_ = environment_.pasteboard->write(PasteboardItem{.plainText = text});
    };
    co_await runtime::MainQueue::run<void>(std::move(write));
}

asio::awaitable<void> WebSessionCoordinator::writePasteboardImage(Bytes png, bool skipWhenPresent) {
    if (!environment_.pasteboard)
        co_return;
    std::function<void()> write = [this, png = std::move(png), skipWhenPresent] {
        if (skipWhenPresent && environment_.pasteboard->png() == png)
            return;
        PasteboardItem item{.png = png};
        if (const std::optional<std::filesystem::path> file = pastedImages_.write(png))
            item.fileURL = fileURL(*file);
        lastObservedChangeCount_ = environment_.pasteboard->write(item);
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

asio::awaitable<void> WebSessionCoordinator::handleClipboardMessage(SessionRun& run, const BrowserMessage& message) {
    const std::string& type = message.type();
    if (type == "getClipboard") {
        const PasteboardContent content = co_await fetchPasteboardContent();
        try {
            run.client->send(clipboardDataText(content));
        } catch (const nlohmann::json::exception&) {
        }
        co_return;
    }
    if (type == "setClipboard" || type == "pasteText") {
        std::optional<std::string> text = message.string("text");
        if (!text)
            co_return;
        if (type == "pasteText" && !takePasteSlot("Ignoring duplicate pasteText request within 850ms"))
            co_return;
        co_await writePasteboardText(std::move(*text));
        if (type == "pasteText")
            startPasteKeystroke();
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
        if (paste && !takePasteSlot("Ignoring duplicate pasteImage request within 850ms"))
            co_return;
        co_await writePasteboardImage(std::move(*png), paste);
        if (paste)
            startPasteKeystroke();
    }
}

} // namespace orvant
