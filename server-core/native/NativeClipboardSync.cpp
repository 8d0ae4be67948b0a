#include "server-core/native/NativeClipboardSync.h"

#include "platform/log/Logger.h"
#include "platform/runtime/MainQueue.h"
#include "protocol/UTF8.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvant {

namespace {

const Logger log("local.orvant.server", "Session");

using runtime::MainQueue;

// One poll of the watcher on the main queue: the count, and what to send when it is news.
struct Poll {
    std::int64_t changeCount = 0;
    bool alreadyApplied = false;
    std::optional<ClipboardMessage> message;
};

struct ReadCount {
    std::shared_ptr<Pasteboard> pasteboard;
    std::int64_t operator()() const { return pasteboard->changeCount(); }
};

struct ReadPoll {
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<ServerClipboardTracker> tracker;
    std::int64_t lastChangeCount;
    Poll operator()() const {
        Poll poll;
        poll.changeCount = pasteboard->changeCount();
        if (poll.changeCount == lastChangeCount)
            return poll;
        poll.alreadyApplied = tracker->contains(poll.changeCount);
        if (!poll.alreadyApplied)
            poll.message = NativeClipboardSync::outgoingContent(*pasteboard);
        return poll;
    }
};

struct Write {
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<ServerClipboardTracker> tracker;
    PasteboardItem item;
    void operator()() const { tracker->recordApplied(pasteboard->write(item)); }
};

// The image file's content as the clipboard takes it: PNG and TIFF as they are, others as TIFF made by
// the toolkit (nothing when it cannot read them: the clipboard is then cleared).
struct WriteImageFile {
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<ServerClipboardTracker> tracker;
    std::string extension;
    Bytes data;
    void operator()() const {
        PasteboardItem item;
        if (extension == "png")
            item.png = data;
        else if (extension == "tiff")
            item.tiff = data;
        else
            item.tiff = pasteboard->tiffRepresentation(data);
        tracker->recordApplied(pasteboard->write(item));
    }
};

std::string lowercaseExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

boost::asio::awaitable<void> sendIgnoringFailure(ControlFrameIO& channel, ControlFrame frame) {
    try {
        co_await channel.send(std::move(frame));
    } catch (const std::exception& error) {
        log.debug("Clipboard frame not sent: {}", error.what());
    }
}

} // namespace

std::optional<ClipboardMessage> NativeClipboardSync::outgoingContent(Pasteboard& pasteboard) {
    if (pasteboard.isConcealed())
        return std::nullopt;
    if (std::optional<Bytes> png = pasteboard.png(); png && !png->empty())
        return ClipboardMessage{ClipboardFormat::png, std::move(*png)};
    if (std::optional<Bytes> tiff = pasteboard.tiff(); tiff && !tiff->empty()) {
        if (std::optional<Bytes> converted = pasteboard.pngRepresentation(*tiff))
            return ClipboardMessage{ClipboardFormat::png, std::move(*converted)};
        return ClipboardMessage{ClipboardFormat::tiff, std::move(*tiff)};
    }
    if (std::optional<std::string> text = pasteboard.plainText(); text && !text->empty())
        return ClipboardMessage{ClipboardFormat::text, Bytes(text->begin(), text->end())};
    return std::nullopt;
}

boost::asio::awaitable<void> NativeClipboardSync::watch(std::shared_ptr<ControlFrameIO> channel,
                                                        std::shared_ptr<Pasteboard> pasteboard,
                                                        std::shared_ptr<ServerClipboardTracker> tracker,
                                                        runtime::Clock& clock, std::stop_token token) {
    std::function<std::int64_t()> readCount = ReadCount{pasteboard};
    std::int64_t lastChangeCount = co_await MainQueue::run(std::move(readCount));
    std::uint32_t sequence = firstSequence;
    while (!token.stop_requested()) {
        try {
            co_await clock.sleep(pollInterval, token);
        } catch (const runtime::CancellationError&) {
            break;
        }
        if (token.stop_requested())
            break;
        std::function<Poll()> read = ReadPoll{pasteboard, tracker, lastChangeCount};
        Poll poll = co_await MainQueue::run(std::move(read));
        // A count this session wrote is tested again at every poll until the clipboard changes.
        if (poll.changeCount == lastChangeCount || poll.alreadyApplied)
            continue;
        lastChangeCount = poll.changeCount;
        if (!poll.message)
            continue;
        ++sequence;
        std::optional<ControlFrame> frame;
        try {
            frame = ControlFrame::clipboard(*poll.message, sequence);
        } catch (const std::exception& error) {
            log.error("Clipboard content not sent: {}", error.what());
        }
        if (frame)
            co_await sendIgnoringFailure(*channel, std::move(*frame));
    }
}

boost::asio::awaitable<void>
NativeClipboardSync::applyIncoming(ClipboardMessage message, std::shared_ptr<Pasteboard> pasteboard,
                                   std::shared_ptr<ServerClipboardTracker> tracker) {
    PasteboardItem item;
    switch (message.format) {
    case ClipboardFormat::text:
        if (!isValidUTF8(message.data)) {
            log.error("Clipboard text from the viewer is not UTF-8; the clipboard is left as it was");
            co_return;
        }
        item.plainText = std::string(message.data.begin(), message.data.end());
        break;
    case ClipboardFormat::png:
        item.png = std::move(message.data);
        break;
    case ClipboardFormat::tiff:
        item.tiff = std::move(message.data);
        break;
    }
    std::function<void()> write = Write{std::move(pasteboard), std::move(tracker), std::move(item)};
    co_await MainQueue::run(std::move(write));
}

boost::asio::awaitable<void> NativeClipboardSync::receiveFile(FileTransferMessage message,
                                                              ReceivedFileStore& store,
                                                              std::shared_ptr<Pasteboard> pasteboard,
                                                              std::shared_ptr<ServerClipboardTracker> tracker,
                                                              std::int64_t secondsSince1970) {
    std::optional<std::filesystem::path> saved = store.save(message.fileName, message.data, secondsSince1970);
    if (!saved || !pasteboard)
        co_return;
    static constexpr std::array<std::string_view, 5> imageExtensions{"png", "jpg", "jpeg", "tiff", "gif"};
    std::string extension = lowercaseExtension(*saved);
    if (std::find(imageExtensions.begin(), imageExtensions.end(), extension) == imageExtensions.end())
        co_return;
    std::function<void()> write = WriteImageFile{std::move(pasteboard), std::move(tracker),
                                                 std::move(extension), std::move(message.data)};
    co_await MainQueue::run(std::move(write));
}

} // namespace orvant
