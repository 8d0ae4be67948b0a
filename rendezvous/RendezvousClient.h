#pragma once

#include "edition/URL.h"
#include "platform/network/WebSocketClientSession.h"
#include "platform/power/HostEvents.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/CurrentValueSubject.h"
#include "platform/runtime/Task.h"
#include "protocol/Bytes.h"
#include "protocol/WebSocketFrameInfo.h"
#include "rendezvous/DeviceID.h"
#include "rendezvous/RendezvousError.h"
#include "rendezvous/RendezvousRelayDelegate.h"
#include "rendezvous/RendezvousState.h"
#include "rendezvous/RetiredTaskRing.h"
#include "rendezvous/SerialWebSocketSender.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace orvant {

class HostIdentityManager;

// What the owner of a relay session's incoming messages says about each one it was given.
enum class RelayDelivery {
    accepted,
    // The session's incoming backlog is full: the relay client ends the session.
    overflow,
};

// The host's side of the relay nodes. It keeps a secure WebSocket (a host link) to every relay node,
// registers the host there under its device ID with its Ed25519 key and proves the key when challenged;
// carries relay sessions (JSON text tagged with "session_id", binary framed with the session ID) between
// the nodes and the owner's callbacks; keeps each link alive, replaces failed or silent ones, and closes
// them before the machine sleeps and reopens them after it wakes. Everything written to a socket goes
// through that socket's SerialWebSocketSender. On the viewer side it can also open a partner link to a
// host through the relay (connectToPartner).
//
// Threads: each socket delivers its messages on a strand of its own, so the session callbacks of one
// socket run one after another in arrival order, those of different sockets possibly at once. The
// keepalive runs on a strand of its own; delayed reconnects and the rebuild after wake on the executor of
// the environment. One lock guards the socket, sender and session tables; small ones of their own guard
// the retired sockets, the pending delayed work, the keepalive and the callbacks. None is taken while
// another is held (a send queue's lock may be taken inside the first to read its snapshot), and no
// callback, delegate call, state publication, send or socket call is made while one is held, so a
// callback may call any operation.
class RendezvousClient : public std::enable_shared_from_this<RendezvousClient> {
public:
    using IncomingConnectHandler = std::function<void(const std::string& sessionID, const std::string& clientDeviceID)>;
    // The text exactly as the relay sent it.
    using SessionTextHandler = std::function<RelayDelivery(const std::string& text, const std::string& sessionID)>;
    // The payload behind the session head.
    using SessionBinaryHandler = std::function<RelayDelivery(Bytes payload, const std::string& sessionID)>;
    using SessionEndHandler = std::function<void(const std::string& sessionID)>;
    // Members merged into every "register" (replacing those of the same name).
    using HostMetadataProvider = std::function<nlohmann::json()>;
    // The relay session ID, or why the partner connection failed.
    using PartnerResult = std::variant<std::string, RendezvousError>;
    using PartnerCompletion = std::function<void(PartnerResult)>;

    struct Environment {
        std::shared_ptr<WebSocketClientSession> sockets;
        // Silence, send ages and every delay are measured on it; the "timestamp" members of relay messages
        // are read from its calendar.
        runtime::Clock* clock = nullptr;
        // Keepalive, delayed work and the send queues' watchdogs.
        runtime::Executor executor = runtime::nextExecutor();
        // The relay nodes the host registers on, in order.
        std::vector<URL> nodes;
        // The edition's own node, tried first by a partner connection; none: the first of `nodes`.
        std::optional<URL> ownNode;
        HostIdentityManager* identity = nullptr;
        // Sleep and wake; none: the client is never told.
        std::shared_ptr<power::HostEvents> hostEvents;

        // The process's: the configured nodes (AppEditionConfig::configuredRendezvousServerURLs, own node
        // included only when configured), the system's trust store (with the deployment's relay CA
        // when configured), real time, the host key, the system's host events.
        static Environment standard();
    };

    // Close code of a retired running socket (going away).
    static constexpr std::uint16_t retirementCloseCode = 1001;
    static constexpr const char* lostPartnerText = "Relay connection lost. Reconnect to the target device.";

    // The process's client, made on first use from Environment::standard().
    static RendezvousClient& shared();
    static std::shared_ptr<RendezvousClient> create(Environment environment);
    ~RendezvousClient();

    RendezvousClient(const RendezvousClient&) = delete;
    RendezvousClient& operator=(const RendezvousClient&) = delete;

    RendezvousState currentState() const { return state_.value(); }
    // The observer first gets the current state, then every state published, on the publishing thread.
    [[nodiscard]] runtime::CurrentValueSubject<RendezvousState>::Subscription
    subscribe(std::function<void(const RendezvousState&)> observer) {
        return state_.subscribe(std::move(observer));
    }

    // What the client tells its owner, each optional. Wherever it reports an event it tells the delegate
    // (when set and alive) first, then the callback.
    struct Callbacks {
        std::weak_ptr<RendezvousRelayDelegate> delegate;
        // A session was bound ("Relay" as the client device ID on the partner link).
        IncomingConnectHandler onIncomingConnect;
        SessionTextHandler onSessionText;
        SessionBinaryHandler onSessionBinary;
        // A session ended, for whatever reason, once.
        SessionEndHandler onSessionEnd;
        HostMetadataProvider hostMetadataProvider;
    };
    // The owner installs them before hosting; installing again replaces all of them at once.
    void setCallbacks(Callbacks callbacks);
    Callbacks callbacks() const;

    // Ends every session, retires every socket, and opens and registers a host link to every node. With no
    // node at all it makes no attempt: it publishes `notConfigured` and says so in the log once.
    void startHost(DeviceID deviceID);
    // Stops hosting until the next startHost: ends every session and retires every socket, each closing
    // after the messages already queued for the relay (a "disconnect" of terminateAllRelaySessions among
    // them) have gone out. Publishes `disconnected`.
    void disconnect();
    // Tells the relay to drop every session, ends them here; the links stay open. Publishes `online`
    // while a node has confirmed the registration.
    void terminateAllRelaySessions(const std::string& reason);
    std::size_t retiredTaskCount() const;

    // Queue on the session's socket. A session ID of none means the only active session and sends the
    // text unchanged and the payload without a head. Sends for a session without a usable socket are
    // dropped.
    void sendRelayText(const std::string& text, const std::optional<std::string>& sessionID);
    void sendRelayData(ByteView data, const std::optional<std::string>& sessionID);
    // A media frame, thinned on a slow socket by what `info` says of it.
    void sendRelayFastData(ByteView data, const std::optional<std::string>& sessionID, WebSocketFrameInfo info);
    // Messages queued or in flight on the session's socket; 0 without one.
    int inFlightSends(const std::optional<std::string>& sessionID) const;
    int currentInFlightSends() const { return inFlightSends(std::nullopt); }

    // Drops every link and session at once; then restarts hosting, or on a lone partner link publishes
    // the lost-connection error.
    void forceReconnect();
    // Asks the relay nodes, the edition's own first, to pair this client with the host `target`. The
    // completion runs at most once, never while a lock is held: with the session ID once the relay paired
    // the two, or with the error of the last node.
    void connectToPartner(DeviceID target, std::string password, PartnerCompletion completion);

private:
    using Socket = std::shared_ptr<WebSocketTask>;
    using SocketKey = const WebSocketTask*;
    using Sender = std::shared_ptr<SerialWebSocketSender>;
    using TimePoint = runtime::Clock::TimePoint;

    struct PartnerConnectState {
        std::uint64_t attemptID = 0;
        DeviceID targetDeviceID{DeviceID::lowest};
        std::string password;
        std::deque<URL> remainingURLs;
        PartnerCompletion completion;
    };
    struct Target {
        Socket socket;
        Sender sender;
    };
    enum class Closing { atOnce, afterReliable };
    class HostEventForwarder;

    explicit RendezvousClient(Environment environment);

    void publish(RendezvousState state) { state_.send(std::move(state)); }
    void publishOnlineIfRegistered();

    // Registration and the receive loop.
    void connectHostEndpoint(const URL& url, DeviceID deviceID);
    Sender makeSender(const Socket& task, const std::optional<URL>& url);
    void listen(const Socket& task, const std::optional<URL>& url);
    void received(const Socket& task, const std::optional<URL>& url,
                  std::variant<WebSocketTaskMessage, WebSocketTaskError> result);
    bool isCurrentLocked(const Socket& task, const std::optional<URL>& url) const;
    // What a partner attempt goes on with once a node failed it: the next node to try, or, when none is left,
    // the attempt's completion, the attempt ended.
    struct PartnerFallback {
        std::optional<URL> next;
        DeviceID target{DeviceID::lowest};
        std::string password;
        PartnerCompletion completion;
    };
    PartnerFallback takePartnerFallbackLocked();
    // Ends the partner attempt, if any; its completion for the caller to call outside the lock.
    PartnerCompletion endPartnerAttemptLocked();
    void noteTrafficLocked(const std::optional<URL>& url, TimePoint now);
    void handleSignalingMessage(const std::string& text, const Socket& task, const std::optional<URL>& url);
    void handleChallenge(const nlohmann::json& message, const Socket& task, const std::optional<URL>& url);
    void handleRegistered(const nlohmann::json& message, const Socket& task, const std::optional<URL>& url);
    void handleRelayError(const nlohmann::json& message, const std::string& text, const Socket& task,
                          const std::optional<URL>& url);
    void queueOn(const Socket& task, const nlohmann::json& message);

    // Sessions.
    void handleIncomingConnect(const nlohmann::json& message, const Socket& task, const std::optional<URL>& url);
    void handleSessionReady(const nlohmann::json& message, const Socket& task, const std::optional<URL>& url);
    void handleSessionClosed(const nlohmann::json& message, const Socket& task);
    void handleSessionText(const nlohmann::json& message, const std::string& text, const Socket& task);
    void handleBinaryRelayData(ByteView data, const Socket& task, const std::optional<URL>& url);
    std::optional<Target> resolveSenderLocked(const std::optional<std::string>& sessionID) const;
    std::vector<std::string> allSessionIDsLocked() const;
    void reportSessionStart(const std::string& sessionID, const std::string& clientID);
    void notifySessionEnds(const std::vector<std::string>& sessionIDs);
    void endOverflowingSession(const std::string& sessionID);
    static Bytes framed(ByteView payload, const std::optional<std::string>& sessionID);

    // Link upkeep.
    void startKeepAlive();
    void stopKeepAlive();
    static boost::asio::awaitable<void> keepAliveLoop(std::weak_ptr<RendezvousClient> client, runtime::Clock* clock,
                                               std::chrono::nanoseconds period, std::stop_token token);
    void performKeepAliveTick();
    void handleTransportFailure(const Socket& task, const std::optional<URL>& url, const RendezvousError& error);
    void safelyRetireTask(const Socket& task, Closing closing = Closing::atOnce);
    static void closeTask(const Socket& task);
    runtime::Task afterDelay(std::chrono::nanoseconds delay, std::function<void(RendezvousClient&)> work);
    static boost::asio::awaitable<void> delayed(std::weak_ptr<RendezvousClient> client, runtime::Clock* clock,
                                         std::chrono::nanoseconds delay, std::function<void(RendezvousClient&)> work,
                                         std::stop_token token);
    void scheduleReconnectHost(const URL& url);
    void scheduleReconnect();
    // Puts `replacement` (none by default) in the task slot `lock` guards and cancels what the slot held,
    // outside the lock.
    static void replaceTask(std::mutex& lock, runtime::Task& slot, runtime::Task replacement = {});
    void handleSystemWillSleep();
    void handleSystemDidWake();

    // The partner link.
    void connectToPartnerEndpoint(const URL& url, DeviceID targetDeviceID, const std::string& password);

    const Environment environment_;
    const runtime::Strand keepAliveStrand_;
    runtime::CurrentValueSubject<RendezvousState> state_{RendezvousState::disconnected()};
    std::atomic<bool> notConfiguredLogged_{false};

    mutable std::mutex callbacksLock_;
    Callbacks callbacks_;

    mutable std::mutex lock_;
    // Guarded by lock_.
    Socket partnerSocket_;
    std::map<std::string, Socket> hostTasks_; // by node URL
    std::unordered_map<SocketKey, Sender> senders_;
    // Node URLs whose new link has not delivered a message yet, each with the opening it belongs to.
    std::map<std::string, std::uint64_t> connectingURLs_;
    std::uint64_t nextOpeningID_ = 0;
    // Node URLs with a delayed reconnect pending: never more than one per node, or each failure of a link
    // opened beside a pending reconnect would start another chain of attempts.
    std::set<std::string> pendingReconnectURLs_;
    // Nodes whose current link confirmed the registration.
    std::set<std::string> registeredURLs_;
    bool isSystemSleeping_ = false;
    bool isIntentionalDisconnect_ = false;
    Socket activeRelayTask_;
    std::unordered_map<std::string, Socket> sessionTasks_;
    std::unordered_set<std::string> activeSessionIDs_;
    std::map<std::string, TimePoint> lastTrafficByEndpoint_;
    std::optional<TimePoint> lastSingleTraffic_;
    int transportTraceBudget_ = 5;
    // Queues still sending what the relay must get before their socket closes (disconnect()).
    std::vector<std::weak_ptr<SerialWebSocketSender>> drainingSenders_;
    std::optional<PartnerConnectState> partnerConnectState_;
    std::uint64_t nextAttemptID_ = 0;

    mutable std::mutex retiredLock_;
    // Guarded by retiredLock_.
    RetiredTaskRing<WebSocketTask, TimePoint> retiredTasks_;

    std::mutex reconnectLock_;
    // Guarded by reconnectLock_.
    runtime::Task reconnectTask_;
    runtime::Task wakeReconnectTask_;
    // Every delayed piece of work not yet finished, cancelled when the client goes.
    std::vector<runtime::Task> delayedWork_;

    std::mutex keepAliveLock_;
    // Guarded by keepAliveLock_.
    runtime::Task keepAliveTask_;

    std::shared_ptr<HostEventForwarder> hostEventForwarder_;
};

} // namespace orvant
