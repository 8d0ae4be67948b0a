#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"
#include "protocol/Bytes.h"
#include "protocol/WebSocketFrameInfo.h"
#include "rendezvous/RelaySendTransport.h"
#include "rendezvous/SenderSnapshot.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// The one queue through which everything written to a relay socket goes: one send in flight, the rest
// queued in order, bounded by count, bytes and age. Stale media of a relay session is thinned by the
// metadata its sender passes with each frame: at most two waiting non-key video frames per session, a key
// frame clears the session's waiting ones, and audio that has waited longer than `staleAudioAge` is left
// out. When the socket cannot keep up or fails, the queue retires for good: it empties, closes the socket
// and tells its owner the reason word ("queue_age", "queue_limit", "send_error", "transport_closed",
// "send_timeout").
//
// Any thread may call. One lock guards the queue; it is never held while sending, closing the socket or
// calling out.
class SerialWebSocketSender : public std::enable_shared_from_this<SerialWebSocketSender> {
public:
    using FailureHandler = std::function<void(const std::string& reason)>;

    struct Limits {
        // For the send in flight and for the oldest queued message.
        std::chrono::nanoseconds timeout = std::chrono::seconds(15);
        std::size_t maxPendingMessages = 128;
        std::int64_t maxPendingBytes = 32 * 1024 * 1024;
        std::chrono::nanoseconds staleAudioAge = std::chrono::milliseconds(200);
    };

    // The relay client's queue for one socket, its watchdog on `executor`.
    static std::shared_ptr<SerialWebSocketSender> make(const std::shared_ptr<WebSocketTask>& task,
                                                      runtime::Clock& clock, runtime::Executor executor,
                                                      FailureHandler onFailure);
    // Without `watchdogExecutor` nothing checks the ages between sends.
    static std::shared_ptr<SerialWebSocketSender> make(std::shared_ptr<RelaySendTransport> transport,
                                                      runtime::Clock& clock, std::string endpointHost,
                                                      Limits limits, std::optional<runtime::Executor> watchdogExecutor,
                                                      FailureHandler onFailure);
    ~SerialWebSocketSender();

    SerialWebSocketSender(const SerialWebSocketSender&) = delete;
    SerialWebSocketSender& operator=(const SerialWebSocketSender&) = delete;

    // Text and binary the relay must get: never thinned. False when refused (a retired queue refuses
    // everything, for good).
    bool sendReliable(WebSocketTaskMessage message);
    // A relay session's media frame: `frame` is the whole binary relay frame, its payload starting at
    // `payloadOffset`; `info` says what the payload is. Refused when the offset leaves no payload.
    bool sendFastData(Bytes frame, std::optional<std::string> sessionID, std::ptrdiff_t payloadOffset,
                      WebSocketFrameInfo info);

    SenderSnapshot snapshot() const;
    bool isRetired() const;

    // The owner closes the socket itself: the queue empties and counts what it held, without reporting a
    // failure or closing the socket. A close left by retireAfterReliable runs now.
    void retireSilently();
    // The owner is closing the socket and the relay must first get what is queued for it: media still
    // queued is dropped, the reliable messages go out, then the queue retires silently and `closeSocket`
    // runs (at once when idle). New messages are refused meanwhile. A failure still retires the queue as
    // usual, and `closeSocket` runs then too.
    void retireAfterReliable(std::function<void()> closeSocket);

private:
    struct Item {
        WebSocketTaskMessage message;
        runtime::Clock::TimePoint enqueuedAt;
        std::int64_t byteCount = 0;
        std::int64_t payloadBytes = 0;
        // Sent through sendFastData: may be left out when the owner closes the socket.
        bool isMedia = false;
        std::optional<std::string> sessionID;
        WebSocketFrameInfo info;
        std::uint64_t ptsMicros = 0;
    };
    struct Operation {
        std::uint64_t id = 0;
        runtime::Clock::TimePoint startedAt;
        Item item;
        bool trace = false;
    };
    // The message of an operation on its way to the socket.
    struct Send {
        std::uint64_t id = 0;
        WebSocketTaskMessage message;
        bool fingerprinted = false;
        std::int64_t payloadBytes = 0;
    };
    // What the lock's holder leaves to do once it has released the lock.
    struct AfterUnlock {
        std::optional<Send> send;
        std::optional<std::string> retiredFor;
        bool retiredSilently = false;
        std::function<void()> closeSocket;
    };

    SerialWebSocketSender(std::shared_ptr<RelaySendTransport> transport, runtime::Clock& clock,
                          std::string endpointHost, Limits limits, FailureHandler onFailure);
    void startWatchdog(runtime::Executor executor);
    static boost::asio::awaitable<void> watchdogLoop(std::weak_ptr<SerialWebSocketSender> sender, runtime::Clock* clock,
                                              std::stop_token token);

    bool enqueue(Item item);
    void dropStaleAudioLocked(runtime::Clock::TimePoint now);
    void beginLocked(Item item, runtime::Clock::TimePoint now, AfterUnlock& after);
    void retireLocked(const std::string& reason, AfterUnlock& after);
    void finishIfDrainedLocked(AfterUnlock& after);
    // Drops a queued item, counting it; returns the position behind it.
    std::deque<Item>::iterator removeLocked(std::deque<Item>::iterator position);
    void complete(std::uint64_t operationID, std::optional<WebSocketTaskError> error, std::string fingerprint);
    void checkForTimeout();
    void run(AfterUnlock after);
    void perform(Send send);

    const std::shared_ptr<RelaySendTransport> transport_;
    runtime::Clock* const clock_;
    const std::string endpointHost_;
    const Limits limits_;
    const FailureHandler onFailure_;
    const std::string transportGeneration_;

    mutable std::mutex lock_;
    // Guarded by lock_.
    std::deque<Item> pending_;
    std::int64_t pendingBytes_ = 0;
    std::optional<Operation> active_;
    std::uint64_t nextOperationID_ = 0;
    bool retired_ = false;
    std::int64_t dropCount_ = 0;
    int traceBudget_ = 5;
    std::function<void()> closeWhenDrained_;
    bool draining_ = false;
    runtime::Task watchdog_;
};

} // namespace orvant
