#pragma once

#include "platform/runtime/Task.h"
#include "protocol/ServerHello.h"
#include "security/PasswordVerifier.h"
#include "security/TLSIdentity.h"
#include "server-core/display/ProvisionedDisplay.h"
#include "server-core/native/NativeServerEnvironment.h"
#include "server-core/native/OrvantServerStatus.h"
#include "server-core/native/PerAddressLimit.h"
#include "server-core/native/ServerStreamingSession.h"
#include "transport/ControlListener.h"
#include "transport/MediaListener.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// The host's server for native viewers: the control listener (advertised as "_orvant._tcp") and the media
// listener, sessions from handshake through display provisioning, media binding and streaming to teardown,
// and the status of it all for the application model. Handshakes run side by side, so strangers that
// connect and wait never hold up a viewer's login; only a logged-in session holds the one session slot,
// from provisioning to teardown, and a second one logged in meanwhile waits for it. While the slot is
// held, sessions that have not logged in report no status. One service per start: after stopSync() the
// model builds a new one.
class OrvantServerService : public std::enable_shared_from_this<OrvantServerService> {
public:
    // Called from the service's own tasks and from the caller of stopSync(); the receiver carries each
    // status to its own thread.
    using StatusHandler = std::function<void(const OrvantServerStatus&)>;

    // Connections from one address that may be in their handshake at once; more are closed at accept.
    static constexpr int preLoginConnectionsPerAddress = 4;

    // Builds both listeners; nothing listens yet and no status is reported. Port 0 takes any free port.
    // Throws for a server name outside 1 to 255 UTF-8 bytes and for an identity TLS cannot use.
    static std::shared_ptr<OrvantServerService>
    create(const TLSIdentity& identity, PasswordVerifier passwordVerifier, const std::string& serverName,
           const std::string& serviceName, std::uint16_t controlPort, std::uint16_t mediaPort,
           bool allowPhysicalFallback, StatusHandler statusHandler, NativeServerEnvironment environment = {});

    ~OrvantServerService();

    // Starts both listeners and the accept loop; returns at once.
    void start();
    // Stops the listeners and the running session before it returns, and reports stopped.
    void stopSync();
    // The same for callers on a task.
    boost::asio::awaitable<void> stop();
    // After stopSync(): blocks until the session's teardown has finished too (false after `timeout`), so
    // nothing of it runs afterwards. Never call it on the main queue, which the teardown may need.
    bool join(std::chrono::nanoseconds timeout = std::chrono::seconds(30)) const;
    // Later handshakes check passwords against `verifier`; one under way keeps its own.
    void updatePasswordVerifier(PasswordVerifier verifier);

    // The ports listened on: as configured, or the ones taken for port 0 once listening.
    std::uint16_t controlPort() const;
    std::uint16_t mediaPort() const;
    const ServerHello& serverHello() const { return serverHello_; }

private:
    friend class NativeSession;

    // What stopSync() must reach of the running session, and the service's own flags.
    struct SessionSlot {
        bool active = false;
        // The session's own task, which a session waiting for the slot awaits.
        runtime::Task holder;
        std::shared_ptr<ControlConnection> control;
        std::shared_ptr<MediaConnection> media;
        std::shared_ptr<ProvisionedDisplay> display;
        std::shared_ptr<ServerStreamingSession> streaming;
    };

    OrvantServerService(const TLSIdentity& identity, PasswordVerifier passwordVerifier,
                        const std::string& serverName, const std::string& serviceName,
                        std::uint16_t controlPort, std::uint16_t mediaPort, bool allowPhysicalFallback,
                        StatusHandler statusHandler, NativeServerEnvironment environment);

    static boost::asio::awaitable<void> acceptLoop(std::weak_ptr<OrvantServerService> weak,
                                                   std::shared_ptr<ControlListener> control,
                                                   std::shared_ptr<MediaListener> media,
                                                   std::stop_token token);
    void report(const OrvantServerStatus& status) const;
    // A session that has not logged in reports only while no session holds the slot.
    void reportUnlessInSession(const OrvantServerStatus& status) const;
    // Takes the slot for the session of `control`, waiting while another session holds it; throws
    // CancellationError once `token` is stopped.
    boost::asio::awaitable<void> takeSessionSlot(runtime::Task session, std::shared_ptr<ControlConnection> control,
                                                 std::stop_token token);
    // The slot of the session of `control`, freed when that session holds it.
    void releaseSessionSlot(const std::shared_ptr<ControlConnection>& control);

    OrvantServerStatus listeningStatus() const;
    bool isStopped() const;
    PasswordVerifier currentVerifier() const;
    // Under the lock: the session's objects as each comes into being.
    template <class Member, class Value> void setCurrent(Member member, Value value) {
        std::lock_guard guard(stateLock_);
        slot_.*member = std::move(value);
    }
    SessionSlot takeSlot();

    std::uint16_t configuredControlPort_;
    std::uint16_t configuredMediaPort_;
    ServerHello serverHello_;
    bool allowPhysicalFallback_;
    StatusHandler statusHandler_;
    NativeServerEnvironment environment_;
    std::shared_ptr<ControlListener> controlListener_;
    std::shared_ptr<MediaListener> mediaListener_;

    // The connections from each address that are in their handshake.
    PerAddressLimit preLogin_{preLoginConnectionsPerAddress};

    mutable std::mutex stateLock_; // guards passwordVerifier_, isStopped_, slot_ and acceptTask_
    PasswordVerifier passwordVerifier_;
    bool isStopped_ = false;
    SessionSlot slot_;
    std::optional<runtime::Task> acceptTask_;
    // The same task, kept for join() after stopSync() took acceptTask_.
    std::optional<runtime::Task> startedTask_;
};

} // namespace orvant
