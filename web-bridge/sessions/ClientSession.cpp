/*
 * Decides for each outgoing text or frame of one browser whether it leaves sealed, in clear, later
 * or not at all. Sealing, the byte limit and the hand-over to the channel share one hold of the
 * state lock. Between pauseForHandshake and endHandshake, send queues texts and enqueue drops
 * frames; endHandshake then releases the queue. sealedText only prepares a text and leaves the
 * sending to its caller.
 */
#include "web-bridge/sessions/ClientSession.h"

#include "input/InputGeometry.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"
#include "web-bridge/sessions/WebSessionLog.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"

#include <fmt/format.h>

namespace orvant {

namespace {

const Logger& logger = webLog;

// What the relay may learn of a frame it cannot read.
WebSocketFrameInfo frameInfo(const Bytes& frame) {
    WebSocketFrameInfo info;
    if (!frame.empty())
        info.tag = frame[0];
    // The size check keeps a one-byte frame from being read past its end; such a frame counts as
    // no key frame.
    info.isKeyFrame = info.tag == BrowserMediaFrames::accessUnitTag && frame.size() > 1 &&
                      (frame[1] & BrowserMediaFrames::keyFrameFlag) != 0;
    return info;
}

std::string envelope(ByteView sealed) {
    // The first byte of the sealed frame is left out of the payload, so `sealed` must not be
    // empty.
    nlohmann::ordered_json message{{"type", "e2ee"}, {"payload", base64::encode(sealed.subspan(1))}};
    return jsonText(message);
}

} // namespace

// Only a reference to the clock is kept, so the clock must outlive the session.
ClientSession::ClientSession(std::shared_ptr<WebSocketChannel> channel, const runtime::Clock& clock)
    : id_(channel->id())
    , channel_(std::move(channel))
    , clock_(clock)
    , lastActivityUptime_(uptimeSeconds(clock)) {}

void ClientSession::touchActivity() {
    std::lock_guard guard(stateLock_);
    lastActivityUptime_ = uptimeSeconds(clock_);
}

double ClientSession::lastActivityUptime() const {
    std::lock_guard guard(stateLock_);
    return lastActivityUptime_;
}

bool ClientSession::mayQueueLocked(std::uint64_t bytes) {
    // Exactly 32 MiB still passes; one byte more closes the channel.
    if (channel_->currentInFlightBytes() + bytes <= queuedBytesLimit)
        return true;
    logger.error("Closing stalled client {}: more than {} bytes wait to be sent", id_, queuedBytesLimit);
    channel_->close("timeout");
    return false;
}

// Held texts count towards the limit although the channel has not seen them: with 20 MiB in flight
// and 10 MiB held, a text of 3 MiB closes the channel.
void ClientSession::send(const std::string& text) {
    std::lock_guard guard(stateLock_);
    if (!handshakePaused_) {
        sendLocked(text);
        return;
    }
    // Texts are few and each may matter ("sessionReady" of a restarted capture): they wait for the new
    // keys, while frames are left out and made good by a key frame.
    if (!mayQueueLocked(heldTextBytes_ + text.size()))
        return;
    heldTextBytes_ += text.size();
    heldTexts_.push_back(text);
}

void ClientSession::sendLocked(const std::string& text) {
    if (e2ee_ && e2ee_->isReady()) {
        std::string sealed;
        try {
            sealed = envelope(e2ee_->sealFrame(asBytes(text)));
        } catch (const std::exception&) {
            return;
        }
        // Measured after sealing, since Base64 turns every 3 bytes into 4 characters.
        if (mayQueueLocked(sealed.size()))
            channel_->sendFast(std::move(sealed));
        return;
    }
    if (mayQueueLocked(text.size()))
        channel_->sendFast(text);
}

std::uint64_t ClientSession::enqueue(const Bytes& frame, std::optional<std::uint64_t> generation) {
    std::lock_guard guard(stateLock_);
    // With streamGeneration_ at 5, a frame of capture 4 is refused while 5 and 6 pass; a frame
    // without a generation skips this test.
    if (handshakePaused_ || (generation && *generation < streamGeneration_))
        return 0;
    Bytes outgoing;
    if (e2ee_ && e2ee_->isReady()) {
        try {
            outgoing = e2ee_->sealFrame(frame);
        } catch (const std::exception&) {
            return 0;
        }
    } else {
        outgoing = frame;
    }
    const std::uint64_t size = outgoing.size();
    if (!mayQueueLocked(size))
        return 0;
    // The info comes from the plain frame, as the tag and flag cannot be read from the sealed
    // bytes.
    channel_->sendFast(std::move(outgoing), frameInfo(frame));
    return size;
}

void ClientSession::sendSessionReady(const std::string& text, std::uint64_t generation) {
    {
        // The lock ends with this block because send takes it again and std::mutex is not
        // recursive.
        std::lock_guard guard(stateLock_);
        streamGeneration_ = generation;
    }
    send(text);
}

std::optional<std::string> ClientSession::sealedText(const std::string& text) {
    std::lock_guard guard(stateLock_);
    if (!e2ee_ || !e2ee_->isReady())
        return text;
    try {
        return envelope(e2ee_->sealFrame(asBytes(text)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ClientSession::isEncryptionReady() const {
    std::lock_guard guard(stateLock_);
    return e2ee_ && e2ee_->isReady();
}

// The caller shares ownership, so its manager stays alive if endHandshake swaps in another.
std::shared_ptr<E2EESessionManager> ClientSession::encryption() const {
    std::lock_guard guard(stateLock_);
    return e2ee_;
}

void ClientSession::pauseForHandshake() {
    std::lock_guard guard(stateLock_);
    handshakePaused_ = true;
}

void ClientSession::endHandshake(std::shared_ptr<E2EESessionManager> install) {
    std::lock_guard guard(stateLock_);
    if (install) {
        e2ee_ = std::move(install);
        // Frames left out during the pause, and the old keys' stream, end here: the next key frame
        // starts the picture again.
        waitingForKeyFrame_ = true;
    }
    handshakePaused_ = false;
    // The lock is held throughout, so the held texts leave before any newer one. Without `install`
    // they go out under the previous keys, or in clear if there were none.
    std::vector<std::string> held = std::exchange(heldTexts_, {});
    heldTextBytes_ = 0;
    for (const std::string& text : held)
        sendLocked(text);
}

// Only a note for callers: enqueue does not look at it.
bool ClientSession::waitingForKeyFrame() const {
    std::lock_guard guard(stateLock_);
    return waitingForKeyFrame_;
}

void ClientSession::setWaitingForKeyFrame(bool waiting) {
    std::lock_guard guard(stateLock_);
    waitingForKeyFrame_ = waiting;
}

bool ClientSession::takeConfigTrace(std::uint64_t generation) {
    std::lock_guard guard(stateLock_);
    // An empty optional equals no number, so generation 0 is also due the first time. Only the
    // latest generation is remembered: 3, 3, 4 gives true, false, true.
    if (configTraceGeneration_ == generation)
        return false;
    configTraceGeneration_ = generation;
    return true;
}

bool ClientSession::takeKeyFrameTrace(std::uint64_t generation) {
    std::lock_guard guard(stateLock_);
    if (idrTraceGeneration_ == generation)
        return false;
    idrTraceGeneration_ = generation;
    return true;
}

std::string ClientSession::frameFingerprint(ByteView bytes) {
    const crypto::Digest digest = crypto::sha256(bytes);
    std::string text;
    // Two digits per byte keep leading zeros, so the text is always 16 characters long.
    for (std::size_t i = 0; i < 8; ++i)
        text += fmt::format("{:02x}", digest[i]);
    return text;
}

} // namespace orvant
