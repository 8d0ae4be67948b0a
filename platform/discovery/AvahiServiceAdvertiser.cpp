/*
 * Publishes services over one Avahi connection, which the first advertise() makes and later ones
 * share. A Registration adds its service to an entry group of its own and commits it. A name clash
 * comes back either as an error from the add or later through groupChanged() on the poll thread;
 * both lead to a new name and another add. Destroying the registration withdraws the service.
 */
#include "platform/discovery/AvahiServiceAdvertiser.h"

#include "platform/log/Logger.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

namespace orvant {

namespace {

const Logger& log() {
    static const Logger logger("local.orvant.transport", "Bonjour");
    return logger;
}

} // namespace

// One entry group. Every Avahi call happens on the poll thread or under the poll's lock.
class AvahiServiceAdvertiser::Registration final : public ServiceRegistration {
public:
    Registration(std::shared_ptr<AvahiServiceAdvertiser> owner, std::string type, std::string name,
                 std::uint16_t port)
        : owner_(std::move(owner))
        , type_(std::move(type))
        , name_(std::move(name))
        , port_(port) {}

    // group_ is written by the poll thread's callbacks, so it is read under the poll's lock too.
    ~Registration() override {
        // The lock ends with this body, before owner_ is released, so the poll still exists when
        // it is unlocked, even if this was the last reference to the advertiser.
        AvahiClientThread::Lock locked(*owner_->connection_);
        if (group_)
            avahi_entry_group_free(group_);
    }

    // Under the poll's lock.
    void publish() {
        AvahiClient* client = owner_->connection_->client();
        group_ = avahi_entry_group_new(client, &Registration::groupChanged, this);
        if (!group_) {
            log().error("Bonjour registration failed: {}", avahi_strerror(avahi_client_errno(client)));
            return;
        }
        addService();
    }

private:
    void addService() {
        int error =
            avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                          name_.c_str(), type_.c_str(), nullptr, nullptr, port_, nullptr);
        // A clash with a service the local daemon already publishes shows up here at once; one
        // with another host is found after the commit and reaches groupChanged().
        if (error == AVAHI_ERR_COLLISION) {
            takeAlternativeName();
            return;
        }
        if (error >= 0)
            error = avahi_entry_group_commit(group_);
        if (error < 0)
            log().error("Bonjour registration of {} failed: {}", name_, avahi_strerror(error));
    }

    void takeAlternativeName() {
        // "Printer" becomes "Printer #2", and that becomes "Printer #3": addService() comes back
        // here for as long as the add reports a clash.
        char* alternative = avahi_alternative_service_name(name_.c_str());
        log().info("Bonjour name {} is taken, advertising as {}", name_, alternative);
        name_ = alternative;
        avahi_free(alternative);
        // After a clash on the network the group still holds the service under the old name, so it
        // is emptied before the new add.
        avahi_entry_group_reset(group_);
        addService();
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        auto* registration = static_cast<Registration*>(self);
        // The first callback can arrive from inside avahi_entry_group_new, before group_ is stored.
        registration->group_ = group;
        if (state == AVAHI_ENTRY_GROUP_COLLISION)
            registration->takeAlternativeName();
    }

    std::shared_ptr<AvahiServiceAdvertiser> owner_;
    std::string type_;
    std::string name_;
    std::uint16_t port_;
    AvahiEntryGroup* group_ = nullptr;
};

namespace {

class InertRegistration final : public ServiceRegistration {};

} // namespace

AvahiServiceAdvertiser::AvahiServiceAdvertiser() = default;

bool AvahiServiceAdvertiser::connect() {
    std::lock_guard lock(mutex_);
    // There is one attempt in the advertiser's life: after a failure connection_ stays null and
    // later calls return false without a retry or a log line. After a success it is not replaced,
    // which lets advertise() read it without the mutex.
    if (attempted_)
        return connection_ != nullptr;
    attempted_ = true;
    std::string failure;
    connection_ = AvahiClientThread::connect(failure);
    if (!connection_) {
        log().info("Bonjour advertising is off: {}", failure);
        return false;
    }
    if (!connection_->start()) {
        log().error("Bonjour advertising is off: the poll thread did not start");
        connection_.reset();
        return false;
    }
    return true;
}

std::unique_ptr<ServiceRegistration>
AvahiServiceAdvertiser::advertise(const std::string& type, const std::string& name, std::uint16_t port) {
    if (!connect())
        return std::make_unique<InertRegistration>();
    auto registration = std::make_unique<Registration>(shared_from_this(), type, name, port);
    // Declared after the registration so that it is released first: should publish() throw, the
    // registration's destructor takes this same lock.
    AvahiClientThread::Lock locked(*connection_);
    registration->publish();
    return registration;
}

std::shared_ptr<ServiceAdvertiser> AvahiServiceAdvertiser::system() {
    static const std::shared_ptr<ServiceAdvertiser> advertiser = std::make_shared<AvahiServiceAdvertiser>();
    return advertiser;
}

} // namespace orvant
