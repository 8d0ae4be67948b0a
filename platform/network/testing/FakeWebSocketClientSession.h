#pragma once

#include "platform/network/WebSocketClientSession.h"
#include "platform/runtime/Runtime.h"

#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace orvant::testing {

// A WebSocket task that connects nowhere: the test delivers its messages, sees what it sent and how it
// was closed, and decides when sends complete. Completions are posted to the executor given, never run
// inline, as the real task's are.
class FakeWebSocketTask final : public WebSocketTask, public std::enable_shared_from_this<FakeWebSocketTask> {
public:
    FakeWebSocketTask(runtime::Executor executor, WebSocketEndpoint endpoint);

    State state() const override;
    const std::string& host() const override { return endpoint_.host; }
    void resume() override;
    void send(WebSocketTaskMessage message, SendCompletion completion) override;
    void receive(ReceiveCompletion completion) override;
    void cancel(std::optional<std::uint16_t> closeCode) override;

    const WebSocketEndpoint& endpoint() const { return endpoint_; }
    // Every message handed to send, in order.
    std::vector<WebSocketTaskMessage> sent() const;
    // The texts among them.
    std::vector<std::string> sentTexts() const;
    // Whether cancel ran, and with which close code.
    bool wasCancelled() const;
    std::optional<std::uint16_t> closeCode() const;
    bool hasPendingReceive() const;

    // The next receive gets this message (now, when one is waiting).
    void deliver(WebSocketTaskMessage message);
    // The task ends with `error`: the waiting receive and the sends not completed fail with it.
    void fail(WebSocketTaskError error);
    // While held, sends stay in flight until completeSend.
    void holdSends(bool held);
    // Behaves as a real task whose connection cannot be made: sends stay in flight, and once resumed the
    // task fails with `error`, every send and receive with it.
    void failWhenResumed(WebSocketTaskError error);
    // Completes the oldest send still in flight.
    void completeSend(std::optional<WebSocketTaskError> error = std::nullopt);
    std::size_t sendsInFlight() const;

private:
    void endLocked(const WebSocketTaskError& error, std::vector<std::function<void()>>& completions);
    void post(std::function<void()> work);

    const runtime::Executor executor_;
    const WebSocketEndpoint endpoint_;
    mutable std::mutex lock_;
    State state_ = State::suspended;
    std::vector<WebSocketTaskMessage> sent_;
    bool cancelled_ = false;
    std::optional<std::uint16_t> closeCode_;
    std::optional<WebSocketTaskError> failure_;
    std::deque<WebSocketTaskMessage> undelivered_;
    std::deque<ReceiveCompletion> receives_;
    bool holdSends_ = false;
    std::optional<WebSocketTaskError> failureWhenResumed_;
    std::deque<SendCompletion> inFlight_;
};

// Makes fake tasks and keeps every one it made, in order.
class FakeWebSocketClientSession final : public WebSocketClientSession {
public:
    explicit FakeWebSocketClientSession(runtime::Executor executor)
        : executor_(executor) {}

    std::shared_ptr<WebSocketTask> makeTask(const WebSocketEndpoint& endpoint) override;

    std::vector<std::shared_ptr<FakeWebSocketTask>> tasks() const;
    // The tasks made for `host`, oldest first.
    std::vector<std::shared_ptr<FakeWebSocketTask>> tasksFor(const std::string& host) const;
    std::shared_ptr<FakeWebSocketTask> latestFor(const std::string& host) const;
    // Every task made for `host` from now on fails as one whose node cannot be reached (failWhenResumed).
    void makeUnreachable(const std::string& host);

private:
    const runtime::Executor executor_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<FakeWebSocketTask>> tasks_;
    std::set<std::string> unreachableHosts_;
};

} // namespace orvant::testing
