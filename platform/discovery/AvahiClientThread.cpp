/*
 * Builds an Avahi client on an event loop that has no thread yet, so that callers can put browsers
 * on it before start() lets callbacks run, after which other threads take Lock around their Avahi
 * calls.
 */
#include "platform/discovery/AvahiClientThread.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

namespace orvant {

void AvahiClientThread::PollFree::operator()(AvahiThreadedPoll* poll) const {
    avahi_threaded_poll_free(poll);
}

void AvahiClientThread::ClientFree::operator()(AvahiClient* client) const {
    avahi_client_free(client);
}

std::unique_ptr<AvahiClientThread> AvahiClientThread::connect(std::string& failure) {
    std::unique_ptr<AvahiClientThread> thread(new AvahiClientThread());
    thread->poll_.reset(avahi_threaded_poll_new());
    if (!thread->poll_) {
        failure = "no poll thread";
        return nullptr;
    }
    int error = 0;
    // With no flags set the client needs a running daemon, so this fails at once without one; the
    // early return below then frees the poll through its unique_ptr.
    thread->client_.reset(avahi_client_new(avahi_threaded_poll_get(thread->poll_.get()), AvahiClientFlags(0),
                                           nullptr, nullptr, &error));
    if (!thread->client_) {
        failure = avahi_strerror(error);
        return nullptr;
    }
    return thread;
}

AvahiClientThread::~AvahiClientThread() {
    stop();
}

bool AvahiClientThread::start() {
    running_ = avahi_threaded_poll_start(poll_.get()) >= 0;
    return running_;
}

void AvahiClientThread::stop() {
    if (running_)
        avahi_threaded_poll_stop(poll_.get());
    running_ = false;
}

AvahiClientThread::Lock::Lock(const AvahiClientThread& thread)
    : poll_(thread.poll_.get()) {
    // The poll thread holds this lock while it runs callbacks, so it must not be taken from inside
    // one.
    avahi_threaded_poll_lock(poll_);
}

AvahiClientThread::Lock::~Lock() {
    avahi_threaded_poll_unlock(poll_);
}

} // namespace orvant
