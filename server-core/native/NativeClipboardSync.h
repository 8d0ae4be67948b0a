#pragma once

#include "platform/runtime/Clock.h"
#include "protocol/ClipboardMessage.h"
#include "protocol/FileTransferMessage.h"
#include "server-core/clipboard/Pasteboard.h"
#include "server-core/native/ReceivedFileStore.h"
#include "server-core/native/ServerClipboardTracker.h"
#include "session/ControlFrameIO.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace orvant {

// The clipboard of one native session, both ways: a watcher that sends every new host clipboard content
// to the viewer, and the handlers of the viewer's clipboard and files. Every pasteboard access hops to the
// main queue; the tracker is what the watcher and the handlers share, so the viewer's own content never
// comes back. Content the host marked secret is never sent.
namespace NativeClipboardSync {

inline constexpr std::chrono::milliseconds pollInterval{400};
// The host's clipboard frames are numbered from here + 1, apart from the handshake's numbers.
inline constexpr std::uint32_t firstSequence = 100'000;

// Runs until `token` stops; the content present at its start is not sent. Send failures are ignored.
boost::asio::awaitable<void> watch(std::shared_ptr<ControlFrameIO> channel,
                                   std::shared_ptr<Pasteboard> pasteboard,
                                   std::shared_ptr<ServerClipboardTracker> tracker, runtime::Clock& clock,
                                   std::stop_token token);

// What the watcher sends for the content now on the clipboard: PNG, else TIFF as PNG (as TIFF when it
// cannot be converted), else non-empty text; nothing for secret or empty content. On the main queue.
std::optional<ClipboardMessage> outgoingContent(Pasteboard& pasteboard);

// Writes the viewer's clipboard. Text that is not UTF-8 leaves the clipboard as it was.
boost::asio::awaitable<void> applyIncoming(ClipboardMessage message, std::shared_ptr<Pasteboard> pasteboard,
                                           std::shared_ptr<ServerClipboardTracker> tracker);

// Saves the viewer's file; a saved image ("png", "jpg", "jpeg", "tiff", "gif") also goes on the
// clipboard, when there is one.
boost::asio::awaitable<void> receiveFile(FileTransferMessage message, ReceivedFileStore& store,
                                         std::shared_ptr<Pasteboard> pasteboard,
                                         std::shared_ptr<ServerClipboardTracker> tracker,
                                         std::int64_t secondsSince1970);

} // namespace NativeClipboardSync

} // namespace orvant
