#pragma once

#include "platform/system/ChildProcess.h"
#include "rendezvous/RendezvousClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvant::testing {

// The relay stand-in of the browser tests (apps/tests/relay) as a child process: relay nodes on loopback
// with certificates of a test CA, which the relay client's tests and benchmark drive by commands and watch
// through the events it records (see apps/tests/relay/serve.mjs for both).
class RelayStandInProcess {
public:
    using Event = nlohmann::json;
    struct Node {
        std::string url;
        std::uint16_t port = 0;
    };

    // Whether Node and the stand-in were found when this was built.
    static bool isAvailable();
    // Starts the nodes `config` describes and waits until they listen. Throws std::runtime_error.
    static std::unique_ptr<RelayStandInProcess> start(const nlohmann::json& config);
    ~RelayStandInProcess();

    RelayStandInProcess(const RelayStandInProcess&) = delete;
    RelayStandInProcess& operator=(const RelayStandInProcess&) = delete;

    const std::vector<Node>& nodes() const { return nodes_; }
    // The CA that signed the "trusted" nodes' certificates, in PEM.
    const std::string& certificateAuthority() const { return certificateAuthority_; }

    // A relay client's environment for these `nodes` (the first its own): secure WebSockets that trust the
    // stand-in's CA, `clock` for its time.
    RendezvousClient::Environment clientEnvironment(std::vector<URL> nodes, runtime::Clock& clock,
                                                    HostIdentityManager& identity,
                                                    std::shared_ptr<power::HostEvents> hostEvents) const;

    // Runs one command and waits for its reply; throws std::runtime_error when it failed.
    void command(nlohmann::json command);
    // The `occurrence`th relay event, already seen or still to come, that `accepts`; none once `guard`
    // passed. `accepts` runs under the process's lock: it must not call back into this object.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& accepts,
                                 std::chrono::milliseconds guard = std::chrono::seconds(20), std::size_t occurrence = 1);
    // The relay events seen so far that `accepts`.
    std::vector<Event> events(const std::function<bool(const Event&)>& accepts) const;

    // Accepts an event of `node` with this side and kind whose message holds `message`'s members.
    static std::function<bool(const Event&)> match(int node, const std::string& side, const std::string& kind,
                                                   const nlohmann::json& message = nlohmann::json::object());

private:
    explicit RelayStandInProcess(system::ChildProcess child);
    void read(std::stop_token stop);
    std::optional<Event> waitForLine(const std::function<bool(const Event&)>& accepts,
                                     std::chrono::milliseconds guard);

    system::ChildProcess child_;
    std::vector<Node> nodes_;
    std::string certificateAuthority_;
    std::int64_t nextCommand_ = 0;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> lines_; // guarded by lock_
    bool ended_ = false;       // guarded by lock_
    std::jthread reader_;
};

} // namespace orvant::testing
