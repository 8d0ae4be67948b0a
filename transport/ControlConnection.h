#pragma once

#include "platform/log/Logger.h"
#include "protocol/ControlFrame.h"
#include "protocol/ControlStreamDecoder.h"
#include "transport/ChannelConnection.h"

#include <utility>

namespace orvant {

class ControlConnection;

struct ControlChannel {
    using Element = ControlFrame;
    using Decoder = ControlStreamDecoder;
    using Connection = ControlConnection;

    static constexpr std::int64_t elementBufferLimit = 64;
    static constexpr std::size_t maximumReadBytes = 65'536;
    static constexpr std::int64_t waitingConnectionLimit = 8;
    static constexpr const char* word = "control";
    static constexpr const char* clientQueueLabel = "Orvant.Transport.Control.Client";
    static constexpr const char* serverQueueLabel = "Orvant.Transport.Control.Server";
    static constexpr const char* stateLogPrefix = "Control state: ";
    static constexpr const char* waitingLogPrefix = "Control connection waiting: ";
    static constexpr const char* failedLogPrefix = "Control connection failed: ";
    static constexpr const char* readinessTimeoutText = "connection timed out waiting for TLS handshake";
    static const Logger& logger();
    // The whole frame, with nothing after it.
    static std::pair<Bytes, Bytes> encode(const ControlFrame& frame) { return {frame.encode(), Bytes()}; }
};

// The control channel of one viewer session. The network has no path updates to report here, so none
// are watched.
class ControlConnection final : public ChannelConnection<ControlChannel> {
public:
    // Decoded incoming frames, for one consumer.
    const std::shared_ptr<ElementStream>& frames() const { return elements(); }

    // Viewer side: the peer's host as text, without the zone of a link-local address.
    asio::awaitable<std::string> resolvedRemoteHost();

    // The text before the first "%", unless that is empty.
    static std::string cleanHostString(const std::string& host);

private:
    friend class ChannelConnection<ControlChannel>;
    using ChannelConnection::ChannelConnection;

    struct ReadHost;

    // On the queue.
    std::optional<std::string> extractCurrentRemoteHostString() const;
    asio::awaitable<std::optional<std::string>> currentResolvedHostString();
};

} // namespace orvant
