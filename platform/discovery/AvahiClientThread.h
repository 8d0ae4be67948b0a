#pragma once

#include <memory>
#include <string>

struct AvahiClient;
struct AvahiThreadedPoll;

namespace orvant {

// An Avahi client on a threaded poll of its own, and the order they end in: the poll thread stops first
// (joined), then the client is freed, then the poll. Objects made on the client (browsers, resolvers, entry
// groups) must be freed before it goes, after stop().
class AvahiClientThread {
public:
    // A poll and a client on it, the thread not yet started; none when either cannot be made, with the
    // reason in `failure` (no reachable daemon, say).
    static std::unique_ptr<AvahiClientThread> connect(std::string& failure);

    AvahiClientThread(const AvahiClientThread&) = delete;
    AvahiClientThread& operator=(const AvahiClientThread&) = delete;
    ~AvahiClientThread();

    // Runs the poll thread; false when it does not start.
    bool start();
    // Stops and joins the poll thread; a second call does nothing. Never from the poll thread.
    void stop();

    AvahiClient* client() const { return client_.get(); }

    // Holds the poll's lock: Avahi calls from other threads happen under it.
    class Lock {
    public:
        explicit Lock(const AvahiClientThread& thread);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        AvahiThreadedPoll* poll_;
    };

private:
    struct PollFree {
        void operator()(AvahiThreadedPoll* poll) const;
    };
    struct ClientFree {
        void operator()(AvahiClient* client) const;
    };

    AvahiClientThread() = default;

    // Declared in the order they are made; the client goes before its poll.
    std::unique_ptr<AvahiThreadedPoll, PollFree> poll_;
    std::unique_ptr<AvahiClient, ClientFree> client_;
    bool running_ = false;
};

} // namespace orvant
