#pragma once

#include "platform/runtime/Clock.h"
#include "security/E2EESessionManager.h"
#include "web-bridge/websocket/WebSocketChannel.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

// The record of one browser channel. Everything that reaches the browser goes through it:
// once the client's encryption is ready, texts leave as "e2ee" envelopes and frames as sealed 0x0A frames,
// and nothing leaves unsealed, also when sealing fails. Sealing and handing to the channel happen under
// the state lock, so the browser receives messages in the order of their counters.
//
// Lock order: the shared capture's lock, then this state lock, then the encryption state's and the channel's.
class ClientSession {
public:
    // A channel whose unsent bytes pass this is closed: a stalled browser cannot grow the host's memory.
    static constexpr std::uint64_t queuedBytesLimit = 32ULL * 1024 * 1024;

    ClientSession(std::shared_ptr<WebSocketChannel> channel, const runtime::Clock& clock);

    const std::string& id() const { return id_; }
    const std::shared_ptr<WebSocketChannel>& channel() const { return channel_; }

    void touchActivity();
    double lastActivityUptime() const;

    // Sends one text, sealed when the encryption is ready.
    void send(const std::string& text);
    // Sends one binary frame by the sealing rule; the plain frame's tag and key flag go with it, also when
    // sealed. `generation`, when given, is the capture the frame comes from: a frame of a capture older
    // than the one the client was last told about is not sent. Returns the bytes handed to the channel.
    std::uint64_t enqueue(const Bytes& frame, std::optional<std::uint64_t> generation = std::nullopt);
    // The "sessionReady" of capture `generation`: from now on only its frames reach the client.
    void sendSessionReady(const std::string& text, std::uint64_t generation);

    // The text as it must leave for an awaited send: the "e2ee" envelope once encryption is ready; none
    // when it cannot be sealed.
    std::optional<std::string> sealedText(const std::string& text);

    bool isEncryptionReady() const;
    std::shared_ptr<E2EESessionManager> encryption() const;
    // While a new key agreement is announced, nothing is sent to the client, so no message sealed with
    // the old keys follows the announcement: frames are left out, texts held. `install` swaps the keys in
    // and ends the pause; the held texts then leave, sealed with the keys in place.
    void pauseForHandshake();
    void endHandshake(std::shared_ptr<E2EESessionManager> install);

    bool waitingForKeyFrame() const;
    void setWaitingForKeyFrame(bool waiting);
    // Whether the trace line of generation `generation` is still due (and marks it written).
    bool takeConfigTrace(std::uint64_t generation);
    bool takeKeyFrameTrace(std::uint64_t generation);

    // The first 8 bytes of the SHA-256 digest in lower-case hexadecimal, for trace lines.
    static std::string frameFingerprint(ByteView bytes);

private:
    // Under stateLock_.
    bool mayQueueLocked(std::uint64_t bytes);
    void sendLocked(const std::string& text);

    const std::string id_;
    const std::shared_ptr<WebSocketChannel> channel_;
    const runtime::Clock& clock_;

    mutable std::mutex stateLock_; // guards the fields below
    bool waitingForKeyFrame_ = false;
    std::optional<std::uint64_t> configTraceGeneration_;
    std::optional<std::uint64_t> idrTraceGeneration_;
    double lastActivityUptime_;
    std::shared_ptr<E2EESessionManager> e2ee_;
    bool handshakePaused_ = false;
    // Texts sent during the pause, in order, for the keys that end it.
    std::vector<std::string> heldTexts_;
    std::uint64_t heldTextBytes_ = 0;
    std::uint64_t streamGeneration_ = 0;
};

using ClientSessions = std::vector<std::shared_ptr<ClientSession>>;

} // namespace orvant
