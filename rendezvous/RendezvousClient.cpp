/*
 * Keeps a host reachable through relay nodes over one WebSocket per node, and opens a separate
 * partner link to reach another host. A message arrives through listen() and received(), is sorted
 * by its "type", and leads to a reply, a state change or a delivery to the session's owner.
 * Outgoing data goes through resolveSenderLocked() to the sender queue of the session's socket.
 * The link and session tables are guarded by lock_, which is released before callbacks run or
 * sockets close. Closing goes through safelyRetireTask(), and a socket no longer in the tables is
 * ignored.
 */
#include "rendezvous/RendezvousClient.h"

#include "edition/AppEditionConfig.h"
#include "platform/log/Logger.h"
#include "platform/system/OwnerOnlyFileRead.h"
#include "protocol/JSONText.h"
#include "rendezvous/HostIdentityError.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/RelayTaskLifecycle.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.rendezvous", "RendezvousClient");

using namespace std::chrono_literals;

// The tick is also the resolution of the silence limits below, which are tested only then. With
// ticks 10 s apart, a host link is dropped when its silence is somewhere between 25 and about 35
// s.
constexpr std::chrono::nanoseconds keepAlivePeriod = 10s;
constexpr std::chrono::nanoseconds hostSilenceLimit = 25s;
constexpr std::chrono::nanoseconds partnerSilenceLimit = 30s;
// Used both for a single failed host link and for rebuilding the whole set of links after
// forceReconnect().
constexpr std::chrono::nanoseconds reconnectDelay = 3s;
constexpr std::chrono::nanoseconds wakeSettleDelay = 2500ms;
constexpr std::size_t retiredRingCapacity = 64;
constexpr std::size_t retiredRingPruneThreshold = 17;
constexpr std::chrono::nanoseconds retiredRingMaximumAge = 300s;

// The reason word of a session this client ends because its owner could not take more of its messages.
constexpr const char* overflowReason = "overflow";

// Splits a relay URL into what the socket layer connects to. A URL with no port, no path and the
// query "a=1" gives port 443 and target "/?a=1".
WebSocketEndpoint endpointFor(const URL& url) {
    WebSocketEndpoint endpoint;
    endpoint.host = url.host();
    // An IPv6 literal loses its brackets: "[::1]" becomes "::1". The size test also keeps front()
    // and back() off an empty host.
    if (endpoint.host.size() >= 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
        endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
    endpoint.port = url.port().value_or(443);
    endpoint.target = url.path().empty() ? "/" : url.path();
    if (url.query())
        endpoint.target += "?" + *url.query();
    return endpoint;
}

// A missing member and one of another type look the same to the caller, so malformed relay
// messages need no exception handling.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
    auto member = object.find(name);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

// A challenge's "timestamp" as whole seconds; none when it is no number or out of range.
std::optional<std::uint64_t> wholeSeconds(const nlohmann::json& object) {
    auto member = object.find("timestamp");
    if (member == object.end() || !member->is_number())
        return std::nullopt;
    // The unsigned test has to come first: is_number_integer() is also true for unsigned numbers,
    // and one above the signed maximum would come out negative through int64_t.
    if (member->is_number_unsigned())
        return member->get<std::uint64_t>();
    if (member->is_number_integer()) {
        auto value = member->get<std::int64_t>();
        return value < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(value));
    }
    // A fraction is cut towards zero: 1700000000.9 gives 1700000000, and -0.5 gives 0. The upper
    // bound is 2^64 as a double, the first value that no longer fits; converting it to uint64_t
    // would be undefined behaviour.
    double value = std::trunc(member->get<double>());
    if (!std::isfinite(value) || value < 0 || value >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

std::string editionWord() {
    return std::string(rawValue(AppEditionConfig::current().edition()));
}

// A relay message as text; none when a member cannot be written (text that is not UTF-8).
std::optional<std::string> serialized(const nlohmann::json& message) {
    // Text from callers or from the relay can hold bytes that are not UTF-8. The exception becomes
    // an empty result here, so one such message is skipped and the link stays up.
    try {
        return jsonText(message);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Cuts to whole seconds, for log lines: 25.9 s reads as 25.
long wholeSecondsOf(std::chrono::nanoseconds duration) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

// A bundle of a few CA certificates; the system's whole store is about 200 KiB.
constexpr std::size_t relayCAFileSizeLimit = 4 * 1024 * 1024;

// The deployment's relay CA, when one is configured and readable; the system's store applies either way.
WebSocketClientSettings relaySocketSettings() {
    WebSocketClientSettings settings;
    const auto& file = AppEditionConfig::relayCertificateAuthorityFile();
    if (!file)
        return settings;
    // The outcome of the read matters only for the wording of the log line. An absent, unreadable
    // or empty file leaves the PEM text empty, and the settings are returned in each case.
    const system::OwnerOnlyFileRead read =
        system::readOwnerOnlyFileIfPresent(*file, relayCAFileSizeLimit, system::FileAccess::systemFile);
    std::string pem(read.contents.begin(), read.contents.end());
    if (pem.empty())
        logger.error("Relay CA file {} cannot be read ({}); trusting the system's store only", file->string(),
                     read.outcome == system::OwnerOnlyFileRead::Outcome::contents ? "empty"
                     : read.outcome == system::OwnerOnlyFileRead::Outcome::absent ? "no such file"
                                                                                  : read.reason);
    settings.additionalTrustAnchorsPEM = std::move(pem);
    return settings;
}

// A CA bundle that the socket layer rejects must not keep the client from starting, so the session
// is then made with default settings.
std::shared_ptr<WebSocketClientSession> relaySockets() {
    try {
        return makeWebSocketClientSession(relaySocketSettings());
    } catch (const std::invalid_argument& error) {
        logger.error("Relay CA file ignored: {}", error.what());
        return makeWebSocketClientSession();
    }
}

} // namespace

// Sits between the power events and the client so that the observer list holds this object and not
// the client. It has a weak reference only, and therefore does not prolong the client's life.
class RendezvousClient::HostEventForwarder final : public power::HostEventObserver {
public:
    explicit HostEventForwarder(std::weak_ptr<RendezvousClient> client)
        : client_(std::move(client)) {}

    void hostEventOccurred(power::HostEvent event) override {
        // The strong reference lasts for the whole call, so the client cannot be destroyed in the
        // middle of handling the event.
        auto client = client_.lock();
        if (!client)
            return;
        if (event == power::HostEvent::willSleep)
            client->handleSystemWillSleep();
        else if (event == power::HostEvent::didWake)
            client->handleSystemDidWake();
    }

private:
    std::weak_ptr<RendezvousClient> client_;
};

RendezvousClient::Environment RendezvousClient::Environment::standard() {
    Environment environment;
    environment.sockets = relaySockets();
    environment.clock = &runtime::Clock::system();
    environment.nodes = AppEditionConfig::configuredRendezvousServerURLs();
    // With a placeholder URL ownNode stays empty, and connectToPartner() starts with the first
    // configured node.
    if (const URL own = AppEditionConfig::current().rendezvousServerURL(); !isPlaceholderURL(own))
        environment.ownNode = own;
    environment.identity = &HostIdentityManager::shared();
    environment.hostEvents = power::HostEvents::system();
    return environment;
}

RendezvousClient& RendezvousClient::shared() {
    // Never destroyed: pool threads may still deliver to it while the process exits.
    static auto* client = new std::shared_ptr<RendezvousClient>(create(Environment::standard()));
    return **client;
}

// The client must be owned by a shared_ptr before anything is started, because its timers,
// receives and senders are built on weak_from_this(). For the same reason the power observer is
// attached here and not in the constructor, where no weak reference exists yet.
std::shared_ptr<RendezvousClient> RendezvousClient::create(Environment environment) {
    std::shared_ptr<RendezvousClient> client(new RendezvousClient(std::move(environment)));
    if (client->environment_.hostEvents) {
        client->hostEventForwarder_ = std::make_shared<HostEventForwarder>(client);
        client->environment_.hostEvents->addObserver(client->hostEventForwarder_);
    }
    return client;
}

RendezvousClient::RendezvousClient(Environment environment)
    : environment_(std::move(environment))
    , keepAliveStrand_(runtime::makeStrand(environment_.executor))
    , retiredTasks_(retiredRingCapacity, retiredRingPruneThreshold, retiredRingMaximumAge) {}

// Takes no lock: when this runs the last strong reference is gone, so the weak references in
// timers, receives and senders can no longer be locked.
RendezvousClient::~RendezvousClient() {
    keepAliveTask_.cancel();
    // These handles cover delayed work that nobody can cancel one by one, such as the reconnects
    // of scheduleReconnectHost().
    for (const auto& work : delayedWork_)
        work.cancel();
    // A socket keeps itself alive while it has work outstanding: close every one this client held, those
    // still sending their last messages included.
    for (const auto& draining : drainingSenders_)
        if (auto sender = draining.lock())
            sender->retireSilently();
    closeTask(partnerSocket_);
    for (const auto& [url, task] : hostTasks_)
        closeTask(task);
}

// ---- callbacks and state ----

void RendezvousClient::setCallbacks(Callbacks callbacks) {
    std::lock_guard guard(callbacksLock_);
    callbacks_ = std::move(callbacks);
}

// Returns a copy, so callbacks are called without callbacksLock_ held and may themselves call
// setCallbacks() or other methods of the client.
RendezvousClient::Callbacks RendezvousClient::callbacks() const {
    std::lock_guard guard(callbacksLock_);
    return callbacks_;
}

// Used after the last session has ended, to go back from "in session" to "online". Without a
// registered host link, for example with a partner link alone, nothing is published.
void RendezvousClient::publishOnlineIfRegistered() {
    bool registered;
    {
        std::lock_guard guard(lock_);
        registered = !registeredURLs_.empty();
    }
    if (registered)
        publish(RendezvousState::online(DeviceID::current()));
}

// ---- hosting ----

void RendezvousClient::startHost(DeviceID deviceID) {
    if (environment_.nodes.empty()) {
        // Hosting is asked for again on every change of network and after every wake: one line is enough.
        if (!notConfiguredLogged_.exchange(true))
            logger.info("No relay node is configured for this host (edition.json rendezvousServerURL, "
                        "OV_RU_RENDEZVOUS_URL, OV_GLOBAL_RENDEZVOUS_URL): connection by device ID is off");
        publish(RendezvousState::notConfigured());
        return;
    }
    // The tables are emptied in one hold of lock_ and the old sockets are closed afterwards. From
    // that moment late messages of the old sockets fail isCurrentLocked().
    std::vector<std::string> ended;
    std::vector<Socket> hostSockets;
    Socket partner;
    {
        std::lock_guard guard(lock_);
        ended = allSessionIDsLocked();
        isIntentionalDisconnect_ = false;
        isSystemSleeping_ = false;
        for (const auto& [url, task] : hostTasks_)
            hostSockets.push_back(task);
        hostTasks_.clear();
        activeRelayTask_.reset();
        activeSessionIDs_.clear();
        sessionTasks_.clear();
        partner = std::exchange(partnerSocket_, nullptr);
        // Clearing the claims also stops a connectHostEndpoint() running on another thread: it no
        // longer finds its opening number and gives up its socket.
        connectingURLs_.clear();
        registeredURLs_.clear();
    }
    // The sessions are reported from the list taken above. safelyRetireTask() finds their bindings
    // gone already, so it does not report the same ends a second time.
    notifySessionEnds(ended);
    stopKeepAlive();
    for (const auto& task : hostSockets)
        safelyRetireTask(task);
    safelyRetireTask(partner);
    for (const auto& url : environment_.nodes)
        connectHostEndpoint(url, deviceID);
    startKeepAlive();
}

// Opens and registers the link to one node, unless one is running or being opened. It takes a
// claim under the lock, makes the socket without the lock, then checks the claim again before
// entering the socket in the tables.
void RendezvousClient::connectHostEndpoint(const URL& url, DeviceID deviceID) {
    const std::string key = url.string();
    Socket old;
    std::uint64_t opening;
    {
        std::lock_guard guard(lock_);
        // An entry in connectingURLs_ means that an opening is under way. It stays until the first
        // message arrives or the link fails or is retired, so a keep-alive tick in between does
        // not open a second socket.
        if (isIntentionalDisconnect_ || isSystemSleeping_ || connectingURLs_.contains(key))
            return;
        auto current = hostTasks_.find(key);
        if (current != hostTasks_.end() && current->second->state() == WebSocketTask::State::running)
            return;
        // The number tells apart two openings of the same URL. If opening 7 is under way when
        // startHost() clears the claims and starts opening 8, number 7 finds 8 in the table and
        // withdraws without touching that claim.
        opening = ++nextOpeningID_;
        connectingURLs_[key] = opening;
        if (current != hostTasks_.end()) {
            old = std::move(current->second);
            hostTasks_.erase(current);
        }
    }
    safelyRetireTask(old);

    logger.info("Registering host with Rendezvous endpoint {}...", key);
    Socket task = environment_.sockets->makeTask(endpointFor(url));
    Sender sender = makeSender(task, url);
    {
        std::lock_guard guard(lock_);
        // A stop, a sleep or a fresh start of hosting while this link was being made wins over it.
        auto connecting = connectingURLs_.find(key);
        if (isIntentionalDisconnect_ || isSystemSleeping_ || connecting == connectingURLs_.end() ||
            connecting->second != opening) {
            // The claim is removed only if it is still this opening's own; a newer opening of the
            // same URL keeps its claim.
            if (connecting != connectingURLs_.end() && connecting->second == opening)
                connectingURLs_.erase(connecting);
            task.reset();
        } else {
            hostTasks_[key] = task;
            // The key is a bare pointer. safelyRetireTask() erases the entry while its caller
            // still holds the socket, so a later socket at the same address cannot meet an old
            // sender.
            senders_[task.get()] = sender;
            // Silence is counted from the opening, so a node that accepts the link but never
            // answers is dropped by the keep-alive as well.
            lastTrafficByEndpoint_[key] = environment_.clock->now();
        }
    }
    if (!task) {
        sender->retireSilently();
        return;
    }
    // The socket is in the tables before it starts. A message or failure that comes at once is
    // therefore recognised as belonging to a current link.
    task->resume();

    nlohmann::json registration = {
        {"type", "register"},
        {"role", "host"},
        {"binary_mode", "framed"},
        {"device_id", deviceID.plainString()},
        {"edition", editionWord()},
        {"timestamp", runtime::secondsSince1970(environment_.clock->wallNow())},
    };
    try {
        // Without an identity key the host still registers; only the "public_key" member is left
        // out.
        registration["public_key"] = environment_.identity->getPublicKeyBase64URL();
    } catch (const HostIdentityError& error) {
        logger.error("Registering without a public key: {}", error.what());
    }
    // Members from the provider replace those of the same name set above. A result that is not an
    // object is ignored.
    if (auto provider = callbacks().hostMetadataProvider) {
        nlohmann::json extra = provider();
        if (extra.is_object())
            for (const auto& [name, value] : extra.items())
                registration[name] = value;
    }
    if (auto text = serialized(registration))
        sender->sendReliable(std::move(*text));
    // Also when the connection already failed: the receive then reports it.
    listen(task, url);
}

// The failure handler holds weak references because the client keeps the sender in senders_, and a
// strong one would close a cycle. As in the other methods here, a URL stands for a host link and
// no URL for the partner link.
RendezvousClient::Sender RendezvousClient::makeSender(const Socket& task, const std::optional<URL>& url) {
    std::weak_ptr<RendezvousClient> weakClient = weak_from_this();
    std::weak_ptr<WebSocketTask> weakTask = task;
    auto onFailure = [weakClient, weakTask, url](const std::string& reason) {
        auto client = weakClient.lock();
        auto failed = weakTask.lock();
        if (client && failed)
            client->handleTransportFailure(failed, url, RendezvousError::senderRetired(reason));
    };
    return SerialWebSocketSender::make(task, *environment_.clock, environment_.executor, std::move(onFailure));
}

// Stops hosting and the partner link until startHost() or connectToPartner() is called. Messages
// already queued may still go out before the sockets close.
void RendezvousClient::disconnect() {
    std::vector<std::string> ended;
    std::vector<Socket> sockets;
    {
        std::lock_guard guard(lock_);
        ended = allSessionIDsLocked();
        // Set in the same hold of lock_ that empties the tables, so a connectHostEndpoint() on
        // another thread either has its socket in the list below or sees the flag and gives up.
        isIntentionalDisconnect_ = true;
        activeSessionIDs_.clear();
        sessionTasks_.clear();
        activeRelayTask_.reset();
        partnerConnectState_.reset();
        connectingURLs_.clear();
        registeredURLs_.clear();
        lastTrafficByEndpoint_.clear();
        lastSingleTraffic_.reset();
        if (partnerSocket_)
            sockets.push_back(std::exchange(partnerSocket_, nullptr));
        for (const auto& [url, task] : hostTasks_)
            sockets.push_back(task);
        hostTasks_.clear();
    }
    notifySessionEnds(ended);
    stopKeepAlive();
    // Only the pending full reconnect is cancelled. Delayed reconnects of single links and a
    // rebuild after a wake may still fire, but they find isIntentionalDisconnect_ set and do
    // nothing.
    replaceTask(reconnectLock_, reconnectTask_);
    for (const auto& task : sockets)
        safelyRetireTask(task, Closing::afterReliable);
    publish(RendezvousState::disconnected());
}

// Ends the sessions but leaves the sockets open, so the host stays registered and can take new
// connections.
void RendezvousClient::terminateAllRelaySessions(const std::string& reason) {
    std::vector<std::string> ended;
    std::vector<std::pair<std::string, Sender>> told;
    {
        std::lock_guard guard(lock_);
        ended = allSessionIDsLocked();
        // The senders have to be looked up before the tables are cleared, since
        // resolveSenderLocked() accepts only active, bound sessions. A session whose socket is not
        // running gets no message but is still reported as ended.
        for (const auto& id : ended)
            if (auto target = resolveSenderLocked(id))
                told.emplace_back(id, target->sender);
        activeSessionIDs_.clear();
        sessionTasks_.clear();
        activeRelayTask_.reset();
    }
    for (const auto& [id, sender] : told) {
        nlohmann::json message = {{"type", "disconnect"}, {"session_id", id}, {"reason", reason}};
        if (auto text = serialized(message))
            sender->sendReliable(std::move(*text));
    }
    notifySessionEnds(ended);
    publishOnlineIfRegistered();
}

std::size_t RendezvousClient::retiredTaskCount() const {
    std::lock_guard guard(retiredLock_);
    return retiredTasks_.size();
}

// ---- receive loop and signalling ----

bool RendezvousClient::isCurrentLocked(const Socket& task, const std::optional<URL>& url) const {
    if (!url)
        return partnerSocket_ && partnerSocket_ == task;
    auto current = hostTasks_.find(url->string());
    return current != hostTasks_.end() && current->second == task;
}

void RendezvousClient::noteTrafficLocked(const std::optional<URL>& url, TimePoint now) {
    if (url)
        lastTrafficByEndpoint_[url->string()] = now;
    else
        lastSingleTraffic_ = now;
}

// Asks for a single message; received() asks for the next one. While the receive is pending
// neither the client nor the socket is kept alive by it.
void RendezvousClient::listen(const Socket& task, const std::optional<URL>& url) {
    std::weak_ptr<RendezvousClient> weakClient = weak_from_this();
    std::weak_ptr<WebSocketTask> weakTask = task;
    task->receive([weakClient, weakTask, url](std::variant<WebSocketTaskMessage, WebSocketTaskError> result) {
        auto client = weakClient.lock();
        auto receivedOn = weakTask.lock();
        if (client && receivedOn)
            client->received(receivedOn, url, std::move(result));
    });
}

// Handles one result of listen(): an error goes to the failure path, a message is counted as
// traffic and passed on. The next message is requested after this one has been handled, so
// messages of one socket are handled in order.
void RendezvousClient::received(const Socket& task, const std::optional<URL>& url,
                                std::variant<WebSocketTaskMessage, WebSocketTaskError> result) {
    if (auto* error = std::get_if<WebSocketTaskError>(&result)) {
        handleTransportFailure(task, url, RendezvousError::transportFailed(error->description()));
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (!isCurrentLocked(task, url))
            return;
        // The first message shows that the link is up, which ends the opening claim. From then on
        // the keep-alive may replace the link as soon as it stops running.
        if (url)
            connectingURLs_.erase(url->string());
        noteTrafficLocked(url, environment_.clock->now());
    }
    auto& message = std::get<WebSocketTaskMessage>(result);
    if (const auto* text = std::get_if<std::string>(&message))
        handleSignalingMessage(*text, task, url);
    else
        handleBinaryRelayData(std::get<Bytes>(message), task, url);
    // Checked again because a callback during the delivery may have disconnected, or replaced this
    // socket; the loop then ends here.
    bool current;
    {
        std::lock_guard guard(lock_);
        current = isCurrentLocked(task, url);
    }
    if (current && task->state() == WebSocketTask::State::running)
        listen(task, url);
}

void RendezvousClient::handleSignalingMessage(const std::string& text, const Socket& task,
                                              const std::optional<URL>& url) {
    {
        std::lock_guard guard(lock_);
        if (!isCurrentLocked(task, url))
            return;
    }
    // With exceptions switched off, text that is not JSON gives a discarded value, which is no
    // object either and is dropped by the next test.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object())
        return;
    auto type = stringMember(message, "type");
    if (!type)
        return;
    if (*type == "pong") {
        std::lock_guard guard(lock_);
        if (isCurrentLocked(task, url))
            noteTrafficLocked(url, environment_.clock->now());
    } else if (*type == "register_challenge") {
        handleChallenge(message, task, url);
    } else if (*type == "registered") {
        handleRegistered(message, task, url);
    } else if (*type == "incoming_connect") {
        handleIncomingConnect(message, task, url);
    } else if (*type == "session_ready") {
        handleSessionReady(message, task, url);
    } else if (*type == "session_closed") {
        handleSessionClosed(message, task);
    } else if (*type == "error") {
        handleRelayError(message, text, task, url);
    } else {
        // Types not known here belong to the session's own protocol and go to its owner unchanged.
        handleSessionText(message, text, task);
    }
}

// The sender is copied under the lock and used outside it. If the socket was retired in the
// meantime it has no sender any more, and the message is dropped.
void RendezvousClient::queueOn(const Socket& task, const nlohmann::json& message) {
    Sender sender;
    {
        std::lock_guard guard(lock_);
        auto found = senders_.find(task.get());
        if (found != senders_.end())
            sender = found->second;
    }
    auto text = serialized(message);
    if (sender && text)
        sender->sendReliable(std::move(*text));
}

// Answers the relay's challenge on a host link with a signature made over the device ID, nonce and
// timestamp. If a part is missing or signing fails, no proof is sent and the link is left as it
// is.
void RendezvousClient::handleChallenge(const nlohmann::json& message, const Socket& task,
                                       const std::optional<URL>& url) {
    if (!url)
        return;
    auto nonce = stringMember(message, "nonce");
    auto timestamp = wholeSeconds(message);
    if (!nonce || !timestamp) {
        logger.error("Invalid register_challenge payload");
        return;
    }
    const std::string deviceID = DeviceID::current().plainString();
    std::string signature;
    try {
        signature = environment_.identity->signChallenge(deviceID, *nonce, *timestamp);
    } catch (const HostIdentityError& error) {
        logger.error("Failed to sign registration challenge: {}", error.what());
        return;
    }
    queueOn(task, {{"type", "register_proof"}, {"device_id", deviceID}, {"signature", signature}});
    logger.info("Sent register_proof with Ed25519 PoP signature for Device ID {}", deviceID);
}

void RendezvousClient::handleRegistered(const nlohmann::json& message, const Socket& task,
                                        const std::optional<URL>& url) {
    if (!url)
        return;
    {
        std::lock_guard guard(lock_);
        if (!isCurrentLocked(task, url))
            return;
        noteTrafficLocked(url, environment_.clock->now());
        // This set is what publishOnlineIfRegistered() goes by. The entry is removed again when
        // the link is lost or retired.
        registeredURLs_.insert(url->string());
    }
    const DeviceID deviceID = DeviceID::current();
    auto verified = message.find("verified_pop");
    // is_boolean() has to come before get<bool>(), which throws on another type. The value only
    // goes into the log line.
    bool verifiedPop = verified != message.end() && verified->is_boolean() && verified->get<bool>();
    logger.info("Rendezvous confirmed registration: Device ID {} (verified_pop: {})", deviceID.plainString(),
                verifiedPop);
    publish(RendezvousState::online(deviceID));
}

void RendezvousClient::handleRelayError(const nlohmann::json& message, const std::string& text, const Socket& task,
                                        const std::optional<URL>& url) {
    if (url) {
        // On a host link the relay's "error" belongs to the session it names.
        handleSessionText(message, text, task);
        return;
    }
    // On the partner link an error refuses the current node. The next node is tried if one is
    // left; otherwise the attempt ends and its completion gets this refusal. With no attempt
    // pending, only the error state is published.
    const RendezvousError refusal = RendezvousError::relayRefused(stringMember(message, "message").value_or(""));
    PartnerFallback fallback;
    {
        std::lock_guard guard(lock_);
        if (!isCurrentLocked(task, url))
            return;
        fallback = takePartnerFallbackLocked();
    }
    if (fallback.next) {
        logger.info("Host not available on current rendezvous node, trying fallback node {}...",
                    fallback.next->string());
        connectToPartnerEndpoint(*fallback.next, fallback.target, fallback.password);
        return;
    }
    if (fallback.completion)
        fallback.completion(refusal);
    publish(RendezvousState::error(refusal.description()));
}

// Takes the next node of the attempt or, when none is left, ends it and hands over its completion.
// Both happen in the caller's hold of lock_, so two failures cannot take the same node or both get
// the completion.
RendezvousClient::PartnerFallback RendezvousClient::takePartnerFallbackLocked() {
    PartnerFallback fallback;
    if (partnerConnectState_ && !partnerConnectState_->remainingURLs.empty()) {
        fallback.next = partnerConnectState_->remainingURLs.front();
        partnerConnectState_->remainingURLs.pop_front();
        fallback.target = partnerConnectState_->targetDeviceID;
        fallback.password = partnerConnectState_->password;
    } else {
        fallback.completion = endPartnerAttemptLocked();
    }
    return fallback;
}

// The completion is moved out together with the attempt, so it can run once at most, after the
// caller has released lock_. Without an attempt it is empty, which callers must test for.
RendezvousClient::PartnerCompletion RendezvousClient::endPartnerAttemptLocked() {
    PartnerCompletion completion;
    if (partnerConnectState_)
        completion = std::move(partnerConnectState_->completion);
    partnerConnectState_.reset();
    return completion;
}

// ---- sessions ----

std::vector<std::string> RendezvousClient::allSessionIDsLocked() const {
    std::unordered_set<std::string> all(activeSessionIDs_);
    for (const auto& [id, task] : sessionTasks_)
        all.insert(id);
    return {all.begin(), all.end()};
}

void RendezvousClient::reportSessionStart(const std::string& sessionID, const std::string& clientID) {
    Callbacks current = callbacks();
    if (auto delegate = current.delegate.lock())
        delegate->rendezvousDidStartSession(sessionID, clientID);
    if (current.onIncomingConnect)
        current.onIncomingConnect(sessionID, clientID);
}

// Must be called without lock_, since the receivers may call back into the client. Callers remove
// the sessions from the tables first, so a receiver already sees them as gone.
void RendezvousClient::notifySessionEnds(const std::vector<std::string>& sessionIDs) {
    if (sessionIDs.empty())
        return;
    Callbacks current = callbacks();
    for (const auto& id : sessionIDs) {
        // The delegate is locked again for each session because handling one end may release it.
        if (auto delegate = current.delegate.lock())
            delegate->rendezvousDidEndSession(id);
        if (current.onSessionEnd)
            current.onSessionEnd(id);
    }
}

void RendezvousClient::handleIncomingConnect(const nlohmann::json& message, const Socket& task,
                                             const std::optional<URL>& url) {
    if (!url)
        return;
    auto sessionID = stringMember(message, "session_id");
    auto clientDeviceID = stringMember(message, "client_device_id");
    if (!sessionID || !RelayTaskLifecycle::isValidSessionID(*sessionID) || !clientDeviceID)
        return;
    {
        std::lock_guard guard(lock_);
        // A session ID already bound is left alone, so a repeated or conflicting message cannot
        // move a running session to another socket.
        if (!isCurrentLocked(task, url) || sessionTasks_.contains(*sessionID))
            return;
        activeRelayTask_ = task;
        // The binding is in place before the start is reported, so a receiver that answers at once
        // finds a sender for the session.
        sessionTasks_[*sessionID] = task;
        activeSessionIDs_.insert(*sessionID);
    }
    publish(RendezvousState::inSession(*sessionID, *clientDeviceID));
    reportSessionStart(*sessionID, *clientDeviceID);
}

// The partner link's counterpart to handleIncomingConnect(). It also ends the connection attempt,
// so a later failure of this link no longer moves on to another node.
void RendezvousClient::handleSessionReady(const nlohmann::json& message, const Socket& task,
                                          const std::optional<URL>& url) {
    if (url)
        return;
    auto sessionID = stringMember(message, "session_id");
    if (!sessionID || !RelayTaskLifecycle::isValidSessionID(*sessionID))
        return;
    PartnerCompletion completion;
    {
        std::lock_guard guard(lock_);
        if (!isCurrentLocked(task, url) || sessionTasks_.contains(*sessionID))
            return;
        activeRelayTask_ = task;
        sessionTasks_[*sessionID] = task;
        activeSessionIDs_.insert(*sessionID);
        completion = endPartnerAttemptLocked();
    }
    // The relay gives no client ID here, so the fixed word "Relay" takes its place. The completion
    // runs last, when the session has already been reported.
    publish(RendezvousState::inSession(*sessionID, "Relay"));
    reportSessionStart(*sessionID, "Relay");
    if (completion)
        completion(*sessionID);
}

void RendezvousClient::handleSessionClosed(const nlohmann::json& message, const Socket& task) {
    std::optional<std::string> ended;
    bool noneLeft = false;
    {
        std::lock_guard guard(lock_);
        // A message without "session_id" means the socket's only active session. With two sessions
        // on the socket it is ambiguous and ends neither, and a session bound to another socket
        // cannot be closed from this one.
        ended = RelayTaskLifecycle::sessionID(stringMember(message, "session_id"), task, sessionTasks_,
                                              activeSessionIDs_);
        if (!ended)
            return;
        activeSessionIDs_.erase(*ended);
        sessionTasks_.erase(*ended);
        // The state returns to online only after the last session has gone; while others run, what
        // they published stands.
        noneLeft = activeSessionIDs_.empty();
        if (noneLeft)
            activeRelayTask_.reset();
    }
    notifySessionEnds({*ended});
    if (noneLeft)
        publishOnlineIfRegistered();
}

void RendezvousClient::handleSessionText(const nlohmann::json& message, const std::string& text, const Socket& task) {
    std::optional<std::string> sessionID;
    {
        std::lock_guard guard(lock_);
        sessionID = RelayTaskLifecycle::sessionID(stringMember(message, "session_id"), task, sessionTasks_,
                                                  activeSessionIDs_);
    }
    if (!sessionID)
        return;
    Callbacks current = callbacks();
    // The delegate and the callback both get the message as it arrived. Only the callback's answer
    // can end the session for overflow.
    if (auto delegate = current.delegate.lock())
        delegate->rendezvousDidReceiveTextMessage(text, *sessionID);
    if (current.onSessionText && current.onSessionText(text, *sessionID) == RelayDelivery::overflow)
        endOverflowingSession(*sessionID);
}

void RendezvousClient::handleBinaryRelayData(ByteView data, const Socket& task, const std::optional<URL>& url) {
    std::optional<RelayTaskLifecycle::IncomingPayload> incoming;
    {
        std::lock_guard guard(lock_);
        if (!isCurrentLocked(task, url))
            return;
        // Host links are framed, the partner link is not. On a host link the bytes 03 "abc" FF
        // give session "abc" and payload FF; 03 "abc" alone has no payload and is dropped.
        incoming = RelayTaskLifecycle::incomingBinary(data, task, url.has_value(), sessionTasks_, activeSessionIDs_);
    }
    if (!incoming)
        return;
    Callbacks current = callbacks();
    // The delegate is served first because the payload is then moved into the callback.
    if (auto delegate = current.delegate.lock())
        delegate->rendezvousDidReceiveBinaryData(incoming->payload, incoming->sessionID);
    if (current.onSessionBinary &&
        current.onSessionBinary(std::move(incoming->payload), incoming->sessionID) == RelayDelivery::overflow)
        endOverflowingSession(incoming->sessionID);
}

// Ends one session on both sides: the relay gets a "disconnect" and the owner an end report. The
// socket stays open for its other sessions.
void RendezvousClient::endOverflowingSession(const std::string& sessionID) {
    std::optional<Target> target;
    bool noneLeft = false;
    {
        std::lock_guard guard(lock_);
        // Looked up before the session is erased, because it could not be resolved afterwards. If
        // the socket is not running there is no target, and the session ends locally only.
        target = resolveSenderLocked(sessionID);
        // erase() runs in either case. The early return means that both tables had lost the
        // session already, so its end is not reported twice.
        if (!activeSessionIDs_.erase(sessionID) && !sessionTasks_.contains(sessionID))
            return;
        sessionTasks_.erase(sessionID);
        noneLeft = activeSessionIDs_.empty();
        if (noneLeft)
            activeRelayTask_.reset();
    }
    logger.error("Relay session {} could not take more messages; ending it", sessionID);
    if (target) {
        nlohmann::json message = {{"type", "disconnect"}, {"session_id", sessionID}, {"reason", overflowReason}};
        if (auto text = serialized(message))
            target->sender->sendReliable(std::move(*text));
    }
    notifySessionEnds({sessionID});
    if (noneLeft)
        publishOnlineIfRegistered();
}

// Finds the socket and sender for outgoing data; the caller holds lock_. No ID means the only
// active session, and with none or several the result is empty; an empty ID is always refused. The
// session must be active and bound to a running socket that has a sender and is still a link in
// use.
std::optional<RendezvousClient::Target>
RendezvousClient::resolveSenderLocked(const std::optional<std::string>& sessionID) const {
    std::string id;
    if (sessionID) {
        if (sessionID->empty())
            return std::nullopt;
        id = *sessionID;
    } else {
        if (activeSessionIDs_.size() != 1)
            return std::nullopt;
        id = *activeSessionIDs_.begin();
    }
    if (!activeSessionIDs_.contains(id))
        return std::nullopt;
    auto bound = sessionTasks_.find(id);
    if (bound == sessionTasks_.end() || bound->second->state() != WebSocketTask::State::running)
        return std::nullopt;
    const Socket& socket = bound->second;
    auto sender = senders_.find(socket.get());
    if (sender == senders_.end())
        return std::nullopt;
    // The binding alone is not enough: handleSystemWillSleep() takes sockets out of the link
    // tables a moment before their sessions are detached, and nothing may be queued on them in
    // between.
    bool current = socket == partnerSocket_;
    for (const auto& [url, task] : hostTasks_)
        current = current || task == socket;
    if (!current)
        return std::nullopt;
    return Target{socket, sender->second};
}

// Builds the form that incomingBinary() reads: session "abc" with a payload of 2 bytes gives 03,
// "abc" and the payload, 6 bytes in all. Without a session ID the payload goes out as it is.
Bytes RendezvousClient::framed(ByteView payload, const std::optional<std::string>& sessionID) {
    if (!sessionID || sessionID->empty())
        return Bytes(payload.begin(), payload.end());
    Bytes frame;
    frame.reserve(sessionID->size() + payload.size() + 1);
    // One byte is enough because callers resolve the session first, and the tables take in only
    // IDs of at most 64 bytes.
    frame.push_back(static_cast<std::uint8_t>(sessionID->size()));
    frame.insert(frame.end(), sessionID->begin(), sessionID->end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void RendezvousClient::sendRelayText(const std::string& text, const std::optional<std::string>& sessionID) {
    std::optional<Target> target;
    {
        std::lock_guard guard(lock_);
        target = resolveSenderLocked(sessionID);
    }
    if (!target)
        return;
    // The session ID is written into a JSON object, replacing a "session_id" already there. Text
    // that is no object or cannot be written again goes out unchanged, as does text sent without
    // an ID.
    std::string outgoing = text;
    if (sessionID && !sessionID->empty()) {
        nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        if (message.is_object()) {
            message["session_id"] = *sessionID;
            if (auto rewritten = serialized(message))
                outgoing = std::move(*rewritten);
        }
    }
    target->sender->sendReliable(std::move(outgoing));
}

void RendezvousClient::sendRelayData(ByteView data, const std::optional<std::string>& sessionID) {
    std::optional<Target> target;
    {
        std::lock_guard guard(lock_);
        target = resolveSenderLocked(sessionID);
    }
    if (target)
        target->sender->sendReliable(framed(data, sessionID));
}

void RendezvousClient::sendRelayFastData(ByteView data, const std::optional<std::string>& sessionID,
                                         WebSocketFrameInfo info) {
    std::optional<Target> target;
    bool trace = false;
    {
        std::lock_guard guard(lock_);
        target = resolveSenderLocked(sessionID);
        // Tracing is limited to codec configuration and key frames, and each traced frame uses up
        // one unit of the budget. When the budget is spent, frames are sent without a trace line.
        if (target && (info.tag == WebSocketFrameInfo::codecConfigurationTag || info.isKeyFrame) &&
            transportTraceBudget_ >= 1) {
            --transportTraceBudget_;
            trace = true;
        }
    }
    if (!target) {
        logger.error("sendRelayFastData dropped: no sender found for sessionID: {}", sessionID.value_or("nil"));
        return;
    }
    if (trace) {
        SenderSnapshot snapshot = target->sender->snapshot();
        auto age = [](const std::optional<double>& seconds) {
            return seconds ? fmt::format("{:.2f}s", *seconds) : std::string("none");
        };
        // The logged length is that of the payload, without the session prefix that framed() adds.
        logger.info("[FrameCorr:HostTransport] sid={} tag={} isKey={} len={} ep={} transportGen={} qPending={} "
                    "qBytes={} actAge={} oldAge={} drops={}",
                    sessionID ? sessionID->substr(0, 8) : "none", info.tag, info.isKeyFrame, data.size(),
                    target->socket->host().empty() ? "unknown" : target->socket->host(),
                    snapshot.transportGeneration, snapshot.pendingCount, snapshot.pendingBytes,
                    age(snapshot.activeAgeSeconds), age(snapshot.oldestPendingAgeSeconds), snapshot.dropCount);
    }
    // Tells the sender where the payload starts behind the prefix: for session "abc" that is 4,
    // the length byte plus three characters. It has to match what framed() builds.
    const std::ptrdiff_t payloadOffset =
        sessionID && !sessionID->empty() ? static_cast<std::ptrdiff_t>(sessionID->size()) + 1 : 0;
    target->sender->sendFastData(framed(data, sessionID), sessionID, payloadOffset, info);
}

// A result of 0 can mean an idle queue as well as a session that has no usable sender.
int RendezvousClient::inFlightSends(const std::optional<std::string>& sessionID) const {
    std::lock_guard guard(lock_);
    auto target = resolveSenderLocked(sessionID);
    return target ? target->sender->snapshot().inFlightCount : 0;
}

// ---- link upkeep ----

void RendezvousClient::startKeepAlive() {
    const TimePoint now = environment_.clock->now();
    {
        std::lock_guard guard(lock_);
        // try_emplace() keeps the times of links already open, so starting the keep-alive again
        // does not hide a silent host link. The partner link's time does start anew.
        for (const auto& url : environment_.nodes)
            lastTrafficByEndpoint_.try_emplace(url.string(), now);
        lastSingleTraffic_ = now;
    }
    runtime::Task fresh = runtime::Task::spawn(
        keepAliveStrand_, std::bind_front(&RendezvousClient::keepAliveLoop, weak_from_this(), environment_.clock,
                                          keepAlivePeriod));
    // Putting the new loop in the slot cancels the one before it, so repeated starts do not add up
    // to several loops.
    replaceTask(keepAliveLock_, keepAliveTask_, std::move(fresh));
}

void RendezvousClient::stopKeepAlive() {
    replaceTask(keepAliveLock_, keepAliveTask_);
}

// Static, with a weak reference, so that a sleeping loop does not keep the client alive. The
// strong reference lives for one tick and is released before the next sleep. The first tick comes
// after a full period.
boost::asio::awaitable<void> RendezvousClient::keepAliveLoop(std::weak_ptr<RendezvousClient> client, runtime::Clock* clock,
                                                      std::chrono::nanoseconds period, std::stop_token token) {
    while (true) {
        co_await clock->sleep(period, token);
        // A cancelled sleep also comes back here, so the token is tested before any work is done.
        if (token.stop_requested())
            co_return;
        std::shared_ptr<RendezvousClient> strong = client.lock();
        if (!strong)
            co_return;
        strong->performKeepAliveTick();
    }
}

// Drops silent host links, opens missing ones and pings the running ones. The decisions are made
// in one hold of lock_; closing, opening and sending follow without it, because they take the lock
// themselves or run callbacks.
void RendezvousClient::performKeepAliveTick() {
    const DeviceID deviceID = DeviceID::current();
    const TimePoint now = environment_.clock->now();
    std::vector<Socket> silent;
    std::vector<URL> reconnect;
    std::vector<Sender> pingTargets;
    bool lonePartner = false;
    bool intentional = false;
    std::optional<TimePoint> lastSingle;
    {
        std::lock_guard guard(lock_);
        if (isSystemSleeping_)
            return;
        intentional = isIntentionalDisconnect_;
        // With only a partner link the device is acting as a client, so its configured nodes are
        // not opened as host links.
        lonePartner = partnerSocket_ && hostTasks_.empty();
        if (!intentional && !lonePartner) {
            for (const auto& url : environment_.nodes) {
                const std::string key = url.string();
                auto link = hostTasks_.find(key);
                auto last = lastTrafficByEndpoint_.find(key);
                // At 25 s exactly the link is kept; at 26 s it is dropped and opened again in this
                // same tick. Its sessions are left bound on purpose, so that safelyRetireTask()
                // finds them and reports their ends.
                if (link != hostTasks_.end() && last != lastTrafficByEndpoint_.end() &&
                    now - last->second > hostSilenceLimit) {
                    logger.error("Rendezvous endpoint {} timed out (no traffic for {}s). Reconnecting...", key,
                                 wholeSecondsOf(now - last->second));
                    silent.push_back(link->second);
                    hostTasks_.erase(link);
                    // The claim has to go too, or connectHostEndpoint() below would take the link
                    // for one still being opened and return.
                    connectingURLs_.erase(key);
                    lastTrafficByEndpoint_.erase(last);
                    registeredURLs_.erase(key);
                    reconnect.push_back(url);
                } else if (!connectingURLs_.contains(key) && !pendingReconnectURLs_.contains(key) &&
                           (link == hostTasks_.end() || link->second->state() != WebSocketTask::State::running)) {
                    reconnect.push_back(url);
                }
            }
        }
        // Runs after the silent links are erased and before new ones are opened, so neither gets a
        // ping in this tick.
        auto collect = [&](const Socket& task) {
            if (!task || task->state() != WebSocketTask::State::running)
                return;
            if (auto sender = senders_.find(task.get()); sender != senders_.end())
                pingTargets.push_back(sender->second);
        };
        collect(partnerSocket_);
        for (const auto& [url, task] : hostTasks_)
            collect(task);
        lastSingle = lastSingleTraffic_;
    }
    for (const auto& task : silent)
        safelyRetireTask(task);
    {
        std::lock_guard guard(retiredLock_);
        retiredTasks_.prune(now);
    }
    if (intentional)
        return;
    for (const auto& url : reconnect) {
        logger.info("Keepalive tick: reconnecting missing rendezvous node {}...", url.string());
        connectHostEndpoint(url, deviceID);
    }
    if (pingTargets.empty())
        return;
    if (lonePartner && lastSingle && now - *lastSingle > partnerSilenceLimit) {
        logger.error("Single partner rendezvous keepalive timeout: no traffic for {}s. Forcing reconnect...",
                     wholeSecondsOf(now - *lastSingle));
        // This stops the keep-alive from inside its own tick. The tick runs to its end, and the
        // loop leaves at its next test of the token.
        forceReconnect();
        return;
    }
    nlohmann::json ping = {{"type", "ping"}, {"timestamp", runtime::secondsSince1970(environment_.clock->wallNow())}};
    auto text = serialized(ping);
    for (const auto& sender : pingTargets)
        sender->sendReliable(*text);
}

// Handles a failure reported by the receive or by the sender. Both may report the same socket; the
// second report finds it no longer current and already retired. A host link is opened again after
// a delay, while a partner attempt moves to its next node at once.
void RendezvousClient::handleTransportFailure(const Socket& task, const std::optional<URL>& url,
                                              const RendezvousError& error) {
    bool current;
    std::optional<std::uint64_t> attempt;
    {
        std::lock_guard guard(lock_);
        current = isCurrentLocked(task, url);
        if (current && url)
            connectingURLs_.erase(url->string());
        if (current && !url && partnerConnectState_)
            attempt = partnerConnectState_->attemptID;
    }
    if (!current) {
        safelyRetireTask(task);
        return;
    }
    logger.error("Rendezvous transport retired: endpoint={}", url && !url->host().empty() ? url->host() : "client");
    safelyRetireTask(task);
    if (url) {
        scheduleReconnectHost(*url);
        return;
    }
    PartnerFallback fallback;
    {
        std::lock_guard guard(lock_);
        std::optional<std::uint64_t> pending;
        if (partnerConnectState_)
            pending = partnerConnectState_->attemptID;
        // If attempt 4 failed and a callback has since started attempt 5, the numbers differ and
        // the new attempt keeps its nodes and its completion.
        if (isIntentionalDisconnect_ || partnerSocket_ || pending != attempt)
            return;
        fallback = takePartnerFallbackLocked();
    }
    if (fallback.next) {
        connectToPartnerEndpoint(*fallback.next, fallback.target, fallback.password);
        return;
    }
    publish(RendezvousState::error(error.description()));
    if (fallback.completion)
        fallback.completion(error);
}

// The common way out for a socket: takes it out of the tables, stops its sender, closes it and
// reports the sessions it still had. It must be called without lock_, and a null socket is
// ignored.
void RendezvousClient::safelyRetireTask(const Socket& task, Closing closing) {
    if (!task)
        return;
    {
        std::lock_guard guard(retiredLock_);
        // A false answer from add() ends the call, so a socket reported by two paths is closed and
        // its sessions are reported once.
        if (!retiredTasks_.add(task, environment_.clock->now()))
            return;
    }
    Sender sender;
    std::vector<std::string> detached;
    {
        std::lock_guard guard(lock_);
        if (auto found = senders_.find(task.get()); found != senders_.end()) {
            sender = std::move(found->second);
            // Without its entry the sender can no longer be found, so nothing new is queued while
            // the socket is being closed.
            senders_.erase(found);
        }
        detached = RelayTaskLifecycle::detachSessions(task, sessionTasks_, activeSessionIDs_);
        // Most callers have emptied the tables already. This clears the link when they have not,
        // as after a transport failure, and leaves a successor under the same URL alone because
        // sockets are compared by identity.
        for (auto link = hostTasks_.begin(); link != hostTasks_.end();) {
            if (link->second == task) {
                connectingURLs_.erase(link->first);
                lastTrafficByEndpoint_.erase(link->first);
                registeredURLs_.erase(link->first);
                link = hostTasks_.erase(link);
            } else {
                ++link;
            }
        }
        if (partnerSocket_ == task) {
            partnerSocket_.reset();
            lastSingleTraffic_.reset();
        }
        if (activeRelayTask_ == task)
            activeRelayTask_.reset();
    }
    if (sender && closing == Closing::afterReliable) {
        {
            std::lock_guard guard(lock_);
            std::erase_if(drainingSenders_, [](const auto& draining) { return draining.expired(); });
            // Kept as a weak reference, so the list does not prolong the queue's life but the
            // destructor can still stop it. Expired entries are removed first, which keeps the
            // list from growing.
            drainingSenders_.push_back(sender);
        }
        // The queue keeps itself until the socket is closed.
        sender->retireAfterReliable([task, sender] { closeTask(task); });
    } else {
        if (sender)
            sender->retireSilently();
        closeTask(task);
    }
    notifySessionEnds(detached);
}

void RendezvousClient::closeTask(const Socket& task) {
    if (!task)
        return;
    // A running socket is closed with the retirement close code, one that never started is just
    // cancelled, and one already closing or closed is left alone.
    switch (task->state()) {
    case WebSocketTask::State::running:
        task->cancel(retirementCloseCode);
        break;
    case WebSocketTask::State::suspended:
        task->cancel();
        break;
    case WebSocketTask::State::canceling:
    case WebSocketTask::State::completed:
        break;
    }
}

// Runs the work after a delay if the client still exists. The handle is returned for callers that
// want to cancel it, and a copy stays in delayedWork_ for the destructor; finished copies are
// dropped on each call.
runtime::Task RendezvousClient::afterDelay(std::chrono::nanoseconds delay, std::function<void(RendezvousClient&)> work) {
    runtime::Task task = runtime::Task::spawn(
        environment_.executor,
        std::bind_front(&RendezvousClient::delayed, weak_from_this(), environment_.clock, delay, std::move(work)));
    std::lock_guard guard(reconnectLock_);
    std::erase_if(delayedWork_, [](const runtime::Task& done) { return done.isFinished(); });
    delayedWork_.push_back(task);
    return task;
}

boost::asio::awaitable<void> RendezvousClient::delayed(std::weak_ptr<RendezvousClient> client, runtime::Clock* clock,
                                                std::chrono::nanoseconds delay,
                                                std::function<void(RendezvousClient&)> work, std::stop_token token) {
    co_await clock->sleep(delay, token);
    if (token.stop_requested())
        co_return;
    // The client is locked only after the sleep, so waiting work does not keep it alive.
    if (std::shared_ptr<RendezvousClient> strong = client.lock())
        work(*strong);
}

void RendezvousClient::scheduleReconnectHost(const URL& url) {
    {
        std::lock_guard guard(lock_);
        // At most one delayed reconnect waits per URL, however many failures are reported in the
        // meantime.
        if (!pendingReconnectURLs_.insert(url.string()).second)
            return;
    }
    // Not cancellable: it looks at the situation again when it runs.
    afterDelay(reconnectDelay, [url](RendezvousClient& client) {
        {
            std::lock_guard guard(client.lock_);
            // Removed before connecting, so that if this attempt fails too, the next reconnect can
            // be scheduled.
            client.pendingReconnectURLs_.erase(url.string());
        }
        client.connectHostEndpoint(url, DeviceID::current());
    });
}

// Swaps the handle under the lock and cancels the old one outside it. Called without a replacement
// it simply cancels and empties the slot, which may be empty already.
void RendezvousClient::replaceTask(std::mutex& lock, runtime::Task& slot, runtime::Task replacement) {
    runtime::Task previous;
    {
        std::lock_guard guard(lock);
        previous = std::exchange(slot, std::move(replacement));
    }
    previous.cancel();
}

void RendezvousClient::scheduleReconnect() {
    runtime::Task fresh = afterDelay(reconnectDelay, [](RendezvousClient& client) {
        bool allowed;
        {
            std::lock_guard guard(client.lock_);
            // Tested when the delay is over, since a stop or a sleep may have come within the 3 s.
            // startHost() clears both flags and would otherwise undo them.
            allowed = !client.isSystemSleeping_ && !client.isIntentionalDisconnect_;
        }
        if (!allowed)
            return;
        logger.info("Executing automatic Rendezvous reconnection...");
        client.startHost(DeviceID::current());
    });
    replaceTask(reconnectLock_, reconnectTask_, std::move(fresh));
}

// Tears down the links and sessions and, for a host, schedules a fresh start. After an intentional
// disconnect it does nothing.
void RendezvousClient::forceReconnect() {
    std::vector<std::string> ended;
    std::vector<Socket> hostSockets;
    Socket partner;
    bool lonePartner;
    {
        std::lock_guard guard(lock_);
        if (isIntentionalDisconnect_)
            return;
        ended = allSessionIDsLocked();
        // Has to be worked out before the tables are cleared. A lone partner link is not opened
        // again here: its loss is published as an error.
        lonePartner = hostTasks_.empty() && partnerSocket_;
        for (const auto& [url, task] : hostTasks_)
            hostSockets.push_back(task);
        hostTasks_.clear();
        sessionTasks_.clear();
        activeSessionIDs_.clear();
        connectingURLs_.clear();
        registeredURLs_.clear();
        lastTrafficByEndpoint_.clear();
        partner = std::exchange(partnerSocket_, nullptr);
        activeRelayTask_.reset();
        lastSingleTraffic_.reset();
    }
    notifySessionEnds(ended);
    stopKeepAlive();
    for (const auto& task : hostSockets)
        safelyRetireTask(task);
    safelyRetireTask(partner);
    if (lonePartner)
        publish(RendezvousState::error(lostPartnerText));
    else
        scheduleReconnect();
}

// Closes the links before sleep. The session tables are left filled here, and safelyRetireTask()
// then detaches and reports the sessions of each socket.
void RendezvousClient::handleSystemWillSleep() {
    logger.info("System will sleep: gracefully retiring active Rendezvous connections...");
    std::vector<Socket> sockets;
    {
        std::lock_guard guard(lock_);
        // Keeps ticks and delayed reconnects of single links from opening anything until the wake
        // delay has passed or hosting is started afresh.
        isSystemSleeping_ = true;
        for (const auto& [url, task] : hostTasks_)
            sockets.push_back(task);
        if (partnerSocket_)
            sockets.push_back(std::exchange(partnerSocket_, nullptr));
        hostTasks_.clear();
        connectingURLs_.clear();
        registeredURLs_.clear();
        lastTrafficByEndpoint_.clear();
        activeRelayTask_.reset();
        lastSingleTraffic_.reset();
    }
    stopKeepAlive();
    replaceTask(reconnectLock_, reconnectTask_);
    // Covers a machine that goes back to sleep within the 2.5 s after a wake: the rebuild planned
    // by that wake is dropped.
    replaceTask(reconnectLock_, wakeReconnectTask_);
    for (const auto& task : sockets)
        safelyRetireTask(task);
}

void RendezvousClient::handleSystemDidWake() {
    logger.info("System did wake from sleep. Debouncing Rendezvous reconnection (allowing Wi-Fi/network "
                "interfaces 2.5s to stabilize)...");
    runtime::Task fresh = afterDelay(wakeSettleDelay, [](RendezvousClient& client) {
        bool rebuild;
        {
            std::lock_guard guard(client.lock_);
            // The sleep flag is cleared only now, not at the wake itself, so no link is opened
            // while the network settles. A newer wake replaces this timer and the wait begins
            // again.
            client.isSystemSleeping_ = false;
            // startHost() would retire a partner link opened in the meantime, so the rebuild is
            // left out when there is one.
            rebuild = !client.isIntentionalDisconnect_ && !client.partnerSocket_;
        }
        if (!rebuild)
            return;
        logger.info("Network interface stabilization window elapsed. Reconnecting host to Rendezvous...");
        client.startHost(DeviceID::current());
    });
    replaceTask(reconnectLock_, wakeReconnectTask_, std::move(fresh));
}

// ---- partner link ----

void RendezvousClient::connectToPartner(DeviceID target, std::string password, PartnerCompletion completion) {
    if (!environment_.ownNode && environment_.nodes.empty()) {
        completion(RendezvousError::transportFailed("No relay node is configured"));
        return;
    }
    Socket previous;
    URL first = environment_.ownNode.value_or(environment_.nodes.front());
    {
        std::lock_guard guard(lock_);
        isIntentionalDisconnect_ = false;
        previous = std::exchange(partnerSocket_, nullptr);
        PartnerConnectState attempt;
        // The number lets a late failure of an earlier attempt be told from this one in
        // handleTransportFailure().
        attempt.attemptID = ++nextAttemptID_;
        attempt.targetDeviceID = target;
        attempt.password = password;
        for (const auto& url : environment_.nodes)
            if (!(url == first))
                attempt.remainingURLs.push_back(url);
        attempt.completion = std::move(completion);
        partnerConnectState_ = std::move(attempt);
    }
    safelyRetireTask(previous);
    stopKeepAlive();
    // A pending full reconnect would call startHost(), which closes the partner link, so it is
    // cancelled first.
    replaceTask(reconnectLock_, reconnectTask_);
    connectToPartnerEndpoint(first, target, password);
}

// Opens the partner link on one node; used for the first node and for each fallback. The socket
// becomes the current partner before it starts, so its first result is accepted.
void RendezvousClient::connectToPartnerEndpoint(const URL& url, DeviceID targetDeviceID, const std::string& password) {
    logger.info("Connecting to rendezvous node {} for partner {}...", url.string(), targetDeviceID.plainString());
    Socket task = environment_.sockets->makeTask(endpointFor(url));
    // The missing URL marks this as the partner link, although a URL is known here. It selects
    // unframed messages and node fallback in place of a delayed reconnect.
    Sender sender = makeSender(task, std::nullopt);
    Socket previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(partnerSocket_, task);
        senders_[task.get()] = sender;
    }
    // After a refusal by the relay the previous node's socket is still open and is closed here;
    // after a transport failure it is gone already and this does nothing.
    safelyRetireTask(previous);
    publish(RendezvousState::connecting());
    task->resume();
    nlohmann::json connect = {
        {"type", "connect"},
        {"role", "client"},
        {"target_device_id", targetDeviceID.plainString()},
        {"password", password},
        {"edition", editionWord()},
        {"timestamp", runtime::secondsSince1970(environment_.clock->wallNow())},
    };
    if (auto text = serialized(connect))
        sender->sendReliable(std::move(*text));
    listen(task, std::nullopt);
    // Restarts the silence count of the partner link, so each node gets the full limit of its own.
    startKeepAlive();
}

} // namespace orvant
