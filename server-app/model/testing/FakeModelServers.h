/*
 * Gives a model a set of servers made of callbacks that touch no network. servers() fills a
 * ModelServers whose functions write into this struct's fields; creating a service adds a record
 * to a list and returns a handle that shares that record. The model drives the handle while the
 * test reads the same record from the outside. The switches for failures, identity and real web
 * servers are read at each call, so a test can flip them after the model is built.
 */
#pragma once

#include "server-app/model/ModelServers.h"
#include "server-app/model/testing/RecordingSessions.h"
#include "transport/testing/TestHostIdentity.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvant {

// Servers that record what the model asks of them; each native service keeps its report function so the
// test speaks for it.
struct FakeModelServers {
    struct Native {
        NativeServiceRequest request;
        int starts = 0;
        int stops = 0;
        std::vector<PasswordVerifier> verifiers;
    };
    struct Web {
        WebServerRequest request;
        int starts = 0;
        int stops = 0;
        std::vector<std::string> disconnects;
        std::vector<bool> cursor;
        int autostartNotices = 0;
        std::vector<PasswordVerifier> verifiers;
        std::shared_ptr<testing::RecordingSessions> sessions = std::make_shared<testing::RecordingSessions>();
    };

    // In order of creation, one record for each service made. The handle only shares its record,
    // so the counts stay readable after the model has dropped the handle.
    std::vector<std::shared_ptr<Native>> natives;
    std::vector<std::shared_ptr<Web>> webs;
    bool identityAvailable = true;
    // While set, creating a service throws a runtime_error with this text and adds no record, so
    // lastNative() still gives the earlier one.
    std::optional<std::string> nativeFailure;
    std::optional<std::string> webFailure;
    // When set, the web servers are the ones it makes (the program's own), not recorded.
    std::function<std::unique_ptr<WebServerHandle>(WebServerRequest)> realWebServers;
    std::vector<std::string> relayTerminations;
    // The relay: the callbacks the model installed, the texts it sent, the sessions it made of its own.
    std::optional<RendezvousClient::Callbacks> relayCallbacks;
    // The pair is the reverse of sendText's arguments: sendText("hi", "s1") is kept as {"s1",
    // "hi"}.
    std::vector<std::pair<std::string, std::string>> relayTexts; // session ID, text
    std::vector<std::shared_ptr<testing::RecordingSessions>> relaySessions;
    int grantRevocations = 0;

    // Null until the first service has been made, so a test that expects a failed start can check
    // for that.
    std::shared_ptr<Native> lastNative() const { return natives.empty() ? nullptr : natives.back(); }
    std::shared_ptr<Web> lastWeb() const { return webs.empty() ? nullptr : webs.back(); }

    // The functions capture `this`, so the struct must neither move nor go away while a model
    // holds the result.
    ModelServers servers() {
        ModelServers servers;
        servers.identity = [this](std::string_view) -> std::optional<TLSIdentity> {
            if (!identityAvailable) {
                return std::nullopt;
            }
            return testing::hostIdentity();
        };
        servers.fingerprint = [](const TLSIdentity&) {
            return std::string("AA:BB");
        };
        servers.createNativeService = [this](NativeServiceRequest request) -> std::unique_ptr<NativeServiceHandle> {
            if (nativeFailure) {
                throw std::runtime_error(*nativeFailure);
            }
            // Filled by position: request, starts, stops, verifiers. A field added to Native in
            // between has to be added here too.
            auto record = std::make_shared<Native>(Native{std::move(request), 0, 0, {}});
            natives.push_back(record);
            return std::make_unique<NativeHandle>(record);
        };
        servers.createWebServer = [this](WebServerRequest request) -> std::unique_ptr<WebServerHandle> {
            if (webFailure) {
                throw std::runtime_error(*webFailure);
            }
            // Asked only after webFailure, which therefore wins. A real server gets no record, so
            // lastWeb() does not know of it.
            if (realWebServers) {
                return realWebServers(std::move(request));
            }
            auto record = std::make_shared<Web>(Web{std::move(request), 0, 0, {}, {}, 0, {}, std::make_shared<testing::RecordingSessions>()});
            webs.push_back(record);
            return std::make_unique<WebHandle>(record);
        };
        servers.relay.sendText = [this](const std::string& text, const std::string& sessionID) {
            relayTexts.emplace_back(sessionID, text);
        };
        servers.relay.sendData = [](ByteView, const std::string&) {};
        servers.relay.sendFastData = [](ByteView, const std::string&, WebSocketFrameInfo) {};
        servers.relay.inFlightSends = [](const std::string&) {
            return 0;
        };
        // A second installation replaces the first; the test plays the relay by calling what is
        // stored here.
        servers.installRelayCallbacks = [this](RendezvousClient::Callbacks callbacks) {
            relayCallbacks = std::move(callbacks);
        };
        servers.makeRelaySessions = [this](PasswordVerifier, bool, ServerProbeMetadataProvider) {
            relaySessions.push_back(std::make_shared<testing::RecordingSessions>());
            // The model and relaySessions share one object, so the test can watch the sessions the
            // model was given.
            return std::static_pointer_cast<WebSessionCoordinating>(relaySessions.back());
        };
        // Only notes the reason; the objects in relaySessions are not stopped by it.
        servers.terminateRelaySessions = [this](const std::string& reason) {
            relayTerminations.push_back(reason);
        };
        servers.revokeGrants = [this] {
            ++grantRevocations;
        };
        servers.createResumeToken = [] {
            return std::string("rt_test");
        };
        servers.hostIdentityKey = [] {
            return std::optional<Bytes>();
        };
        servers.signWithHostKey = [](ByteView) {
            return Bytes();
        };
        return servers;
    }

private:
    class NativeHandle final : public NativeServiceHandle {
    public:
        explicit NativeHandle(std::shared_ptr<Native> record)
            : record_(std::move(record)) {}
        void start() override { ++record_->starts; }
        void stopSync() override {
            ++record_->stops;
            // The report comes before stopSync() returns, on the caller's thread. start() reports
            // nothing: a test that wants a running service has to send that report itself.
            record_->request.report(ServiceReport::stopped());
        }
        void updatePasswordVerifier(const PasswordVerifier& verifier) override {
            record_->verifiers.push_back(verifier);
        }

    private:
        std::shared_ptr<Native> record_;
    };

    class WebHandle final : public WebServerHandle {
    public:
        explicit WebHandle(std::shared_ptr<Web> record)
            : record_(std::move(record)) {}
        void start() override { ++record_->starts; }
        // Unlike the native handle this reports nothing back, and it leaves the recorded sessions
        // unstopped.
        void stopSync() override { ++record_->stops; }
        void disconnectAllClients(const std::string& reason) override { record_->disconnects.push_back(reason); }
        void setServerCursor(bool show) override { record_->cursor.push_back(show); }
        void notifyAutostartChanged() override { ++record_->autostartNotices; }
        void updateVerifier(const PasswordVerifier& verifier) override { record_->verifiers.push_back(verifier); }
        std::shared_ptr<WebSessionCoordinating> sessions() const override { return record_->sessions; }

    private:
        std::shared_ptr<Web> record_;
    };
};

} // namespace orvant
