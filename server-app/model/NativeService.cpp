/*
 * Makes native servers for the model and translates their status into ServiceReport. A status
 * travels from the service's handler through a ReportGate, which converts it and calls the
 * request's report function. The handler and the server's handle share the gate, so dropping the
 * handle can cut off reports while the service's threads still hold the handler. The handle's
 * destructor stops the service, waits for it and only then closes the gate.
 */
#include "server-app/model/NativeService.h"

#include "rendezvous/NativeLoginLockout.h"
#include "server-core/native/OrvantServerService.h"

#include <mutex>

namespace orvant {

namespace {

// One overload for each status the service can have. std::visit needs a match for every
// alternative, so a new status without an overload here fails to build.
struct ReportOf {
    ServiceReport operator()(const OrvantServerStatus::Listening& status) const {
        return ServiceReport::listening(status.controlPort, status.mediaPort);
    }
    ServiceReport operator()(const OrvantServerStatus::Negotiating& status) const {
        return ServiceReport::negotiating(status.client);
    }
    ServiceReport operator()(const OrvantServerStatus::Streaming& status) const {
        return ServiceReport::streaming(status.client, status.backend.text());
    }
    ServiceReport operator()(const OrvantServerStatus::ListenerFailed& status) const {
        return ServiceReport::listenerFailed(status.text);
    }
    ServiceReport operator()(const OrvantServerStatus::Failed& status) const {
        return ServiceReport::failed(status.text);
    }
    ServiceReport operator()(const OrvantServerStatus::Stopped&) const { return ServiceReport::stopped(); }
    ServiceReport operator()(const OrvantServerStatus::Provisioning&) const {
        return ServiceReport::provisioning();
    }
};

// Passes reports on until the server's handle is dropped: the session's teardown may still report from
// the service's threads after that, when the receiver may be gone.
class ReportGate {
public:
    using Report = std::function<void(const ServiceReport&)>;

    explicit ReportGate(Report report)
        : report_(std::move(report)) {}

    // Copies the receiver under the lock but calls it after releasing, so a slow receiver doesn't
    // hold up close(), and one that comes back into the gate doesn't deadlock on the non-recursive
    // mutex.
    void pass(const OrvantServerStatus& status) {
        Report report;
        {
            std::lock_guard guard(lock_);
            report = report_;
        }
        if (report) {
            report(serviceReport(status));
        }
    }
    // An empty function makes pass() drop the status. The gate also lets go of whatever the
    // receiver had captured.
    void close() {
        std::lock_guard guard(lock_);
        report_ = nullptr;
    }

private:
    std::mutex lock_;
    Report report_;
};

class NativeService final : public NativeServiceHandle {
public:
    NativeService(std::shared_ptr<OrvantServerService> service, std::shared_ptr<ReportGate> reports)
        : service_(std::move(service))
        , reports_(std::move(reports)) {}
    // The order matters: the gate stays open through the stop and the wait, so reports of the
    // shutdown still reach the model, and closes last for anything that arrives later.
    ~NativeService() override {
        if (!stopped_) {
            service_->stopSync();
        }
        // A session's teardown still uses the process's power events and displays: they must outlive it.
        service_->join(std::chrono::seconds(10));
        reports_->close();
    }

    void start() override { service_->start(); }
    // The flag keeps the destructor from stopping the service a second time. The wait for the
    // session's teardown is still left to the destructor.
    void stopSync() override {
        stopped_ = true;
        service_->stopSync();
    }
    void updatePasswordVerifier(const PasswordVerifier& verifier) override {
        service_->updatePasswordVerifier(verifier);
    }

private:
    std::shared_ptr<OrvantServerService> service_;
    std::shared_ptr<ReportGate> reports_;
    // The model's thread alone starts and stops it.
    bool stopped_ = false;
};

} // namespace

ServiceReport serviceReport(const OrvantServerStatus& status) {
    return std::visit(ReportOf{}, status.value());
}

// The login lockout is made once, outside the returned function, so the servers this factory makes
// share one object, and replacing a server doesn't start a fresh one. A lockout supplied by the
// caller is kept.
NativeServiceFactory nativeServiceFactory(NativeServerEnvironment environment) {
    if (!environment.logins)
        environment.logins = std::make_shared<NativeLoginLockout>(PasswordAuthStore::shared());
    return [environment = std::move(environment)](NativeServiceRequest request) -> std::unique_ptr<NativeServiceHandle> {
        auto reports = std::make_shared<ReportGate>(std::move(request.report));
        // Captures the gate by shared pointer and not the handle: a late status then finds a
        // closed gate instead of a destroyed object.
        OrvantServerService::StatusHandler handler = [reports](const OrvantServerStatus& status) {
            reports->pass(status);
        };
        auto service = OrvantServerService::create(request.identity, std::move(request.verifier), request.serviceName,
                                                   request.serviceName, request.controlPort, request.mediaPort,
                                                   request.allowPhysicalFallback, std::move(handler), environment);
        return std::make_unique<NativeService>(std::move(service), std::move(reports));
    };
}

} // namespace orvant
