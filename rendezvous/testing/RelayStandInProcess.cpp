#include "rendezvous/testing/RelayStandInProcess.h"

#include "platform/network/WebSocketClientSession.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvant::testing {

// Looks only at the path compiled in, not at the disk.
bool RelayStandInProcess::isAvailable() {
    return std::string(ORVANT_NODE).size() > 0;
}

std::unique_ptr<RelayStandInProcess> RelayStandInProcess::start(const nlohmann::json& config) {
    if (!isAvailable())
        throw std::runtime_error("node was not found when the tests were built");
    system::ChildProcessLaunch launch(ORVANT_NODE, {ORVANT_RELAY_STAND_IN, config.dump()});
    launch.pipeStandardInput = true;
    launch.captureOutput = true;
    launch.endWithParent = true;
    // The constructor is private, which rules out std::make_unique. The reader already runs when
    // it returns, and from here the destructor ends the child if a later step throws.
    std::unique_ptr<RelayStandInProcess> process(new RelayStandInProcess(system::ChildProcess::start(launch)));
    auto ready = process->waitForLine([](const Event& line) { return line.value("event", "") == "ready"; },
                                      std::chrono::seconds(60));
    if (!ready)
        throw std::runtime_error("the relay stand-in did not start");
    // Neither the CA nor the nodes need the lock: the reader does not touch them, and nobody else
    // has the object yet.
    process->certificateAuthority_ = (*ready)["ca"].get<std::string>();
    for (const auto& node : (*ready)["nodes"])
        process->nodes_.push_back({node["url"].get<std::string>(), node["port"].get<std::uint16_t>()});
    return process;
}

// reader_ is the last member, so the lock, the condition and the list exist before its thread uses
// them.
RelayStandInProcess::RelayStandInProcess(system::ChildProcess child)
    : child_(std::move(child))
    , reader_([this](std::stop_token stop) { read(stop); }) {}

RelayStandInProcess::~RelayStandInProcess() {
    // The end of input comes first, to let the child finish by itself; the wait below ends as soon
    // as the reader has seen both outputs close.
    child_.closeStandardInput();
    {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(10), [this] { return ended_; });
    }
    // After a timeout the reader still leaves soon, as it looks at the stop token at least after
    // each 200 ms poll. It must be joined before the members it uses go away.
    reader_.request_stop();
    reader_.join();
}

void RelayStandInProcess::read(std::stop_token stop) {
    // Index 0 is standard output and 1 standard error, here and in the arrays below. Text stays in
    // `pending` until its newline arrives.
    std::array<std::string, 2> pending;
    std::array<int, 2> descriptors{child_.standardOutputDescriptor(), child_.standardErrorDescriptor()};
    while (!stop.stop_requested() && (descriptors[0] >= 0 || descriptors[1] >= 0)) {
        // poll skips negative descriptors, so a stream that ended drops out while the other is
        // still read.
        std::array<pollfd, 2> watched{pollfd{descriptors[0], POLLIN, 0}, pollfd{descriptors[1], POLLIN, 0}};
        if (::poll(watched.data(), watched.size(), 200) < 0 && errno != EINTR)
            break;
        for (std::size_t index = 0; index < watched.size(); ++index) {
            // A hang-up is reported without being asked for, so a closed stream also gets to the
            // read below, which then returns 0.
            if (watched[index].revents == 0)
                continue;
            char buffer[65536];
            ssize_t got = ::read(descriptors[index], buffer, sizeof(buffer));
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    descriptors[index] = -1;
                continue;
            }
            pending[index].append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            // One read may bring several lines or stop inside one: "a\nb" delivers "a" and keeps
            // "b" for the next read.
            while ((end = pending[index].find('\n')) != std::string::npos) {
                std::string line = pending[index].substr(0, end);
                pending[index].erase(0, end + 1);
                if (index == 1) {
                    // The stand-in's own complaints go to this process's log.
                    ::fprintf(stderr, "[relay stand-in] %s\n", line.c_str());
                    continue;
                }
                // With exceptions off, a line that is no JSON becomes a discarded value; a throw
                // here would leave the thread function and terminate the process.
                Event event = nlohmann::json::parse(line, nullptr, false);
                if (event.is_discarded())
                    continue;
                std::lock_guard guard(lock_);
                lines_.push_back(std::move(event));
                changed_.notify_all();
            }
        }
    }
    std::lock_guard guard(lock_);
    // Also reached when poll fails, so waiters do not sit out their whole guard.
    ended_ = true;
    changed_.notify_all();
}

std::optional<RelayStandInProcess::Event>
RelayStandInProcess::waitForLine(const std::function<bool(const Event&)>& accepts, std::chrono::milliseconds guard) {
    // Lines are not consumed: each call searches from the first one, so an event that came before
    // the call counts too. `looked` outlives the wake-ups, so `accepts` sees a line once per call,
    // which the count in waitFor depends on.
    std::unique_lock lock(lock_);
    std::size_t looked = 0;
    std::optional<Event> found;
    changed_.wait_for(lock, guard, [&] {
        for (; looked < lines_.size(); ++looked)
            if (accepts(lines_[looked])) {
                found = lines_[looked];
                return true;
            }
        // An ended child stops the wait with `found` empty, the same result as a timeout.
        return ended_;
    });
    return found;
}

void RelayStandInProcess::command(nlohmann::json command) {
    // Changed without the lock, so commands must come from one thread at a time.
    const std::int64_t id = ++nextCommand_;
    command["id"] = id;
    std::string line = command.dump() + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        // May take only part of the line, hence the loop. MSG_NOSIGNAL turns a vanished child into
        // an error instead of a SIGPIPE; send also requires the child's input to be a socket.
        ssize_t sent = ::send(child_.standardInputDescriptor(), line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw std::runtime_error("the relay stand-in is gone");
        written += static_cast<std::size_t>(sent);
    }
    // Replies to earlier commands are still in the list, so the id picks the right one; ids start
    // at 1 and cannot equal the default -1.
    auto reply = waitForLine(
        [id](const Event& event) { return event.value("event", "") == "reply" && event.value("id", -1) == id; },
        std::chrono::seconds(20));
    if (!reply)
        throw std::runtime_error("the relay stand-in did not answer " + command.dump());
    if (reply->contains("error"))
        throw std::runtime_error("the relay stand-in refused " + command.dump() + ": " + (*reply)["error"].dump());
}

std::optional<RelayStandInProcess::Event> RelayStandInProcess::waitFor(const std::function<bool(const Event&)>& accepts,
                                                                      std::chrono::milliseconds guard,
                                                                      std::size_t occurrence) {
    std::size_t seen = 0;
    return waitForLine(
        [&](const Event& line) { return line.value("event", "") == "relay" && accepts(line) && ++seen == occurrence; },
        guard);
}

std::vector<RelayStandInProcess::Event> RelayStandInProcess::events(const std::function<bool(const Event&)>& accepts) const {
    std::lock_guard guard(lock_);
    std::vector<Event> found;
    for (const auto& line : lines_)
        if (line.value("event", "") == "relay" && accepts(line))
            found.push_back(line);
    return found;
}

std::function<bool(const RelayStandInProcess::Event&)>
RelayStandInProcess::match(int node, const std::string& side, const std::string& kind, const nlohmann::json& message) {
    // Captures copies, since the function outlives the arguments. A message {"a":1} matches
    // {"a":1,"b":2}; an empty one matches even an event without "msg".
    return [=](const Event& event) {
        if (event.value("node", -1) != node || event.value("side", "") != side || event.value("kind", "") != kind)
            return false;
        auto msg = event.find("msg");
        if (message.empty())
            return true;
        if (msg == event.end() || !msg->is_object())
            return false;
        for (const auto& [name, value] : message.items())
            if (!msg->contains(name) || (*msg)[name] != value)
                return false;
        return true;
    };
}

RendezvousClient::Environment RelayStandInProcess::clientEnvironment(std::vector<URL> nodes, runtime::Clock& clock,
                                                                     HostIdentityManager& identity,
                                                                     std::shared_ptr<power::HostEvents> hostEvents) const {
    RendezvousClient::Environment environment;
    WebSocketClientSettings settings;
    settings.additionalTrustAnchorsPEM = certificateAuthority_;
    environment.sockets = makeWebSocketClientSession(settings);
    environment.clock = &clock;
    // Must come before `nodes` is moved from, and needs at least one node. The clock and the
    // identity are kept as pointers and have to outlive the environment.
    environment.ownNode = nodes.front();
    environment.nodes = std::move(nodes);
    environment.identity = &identity;
    environment.hostEvents = std::move(hostEvents);
    return environment;
}

} // namespace orvant::testing
