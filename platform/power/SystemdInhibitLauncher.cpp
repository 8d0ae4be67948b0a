#include "platform/power/KeepAwakeProcess.h"
#include "platform/system/ChildProcess.h"

#include <cerrno>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvant::power {
namespace {

// waitid's P_PIDFD (Linux 5.4), which glibc's headers do not name.
constexpr auto waitForPidfd = static_cast<idtype_t>(3);

class InhibitChild final : public KeepAwakeProcess {
public:
    explicit InhibitChild(system::ChildProcess child)
        : child_(std::move(child))
        , pid_(child_.pid())
        // Through syscall: Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
        , pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0))) {
        if (pidfd_ >= 0)
            reaper_ = std::thread([this] { reapWhenEnded(); });
    }
    ~InhibitChild() override {
        {
            std::lock_guard guard(lock_);
            child_.terminate();
        }
        if (reaper_.joinable())
            reaper_.join();
        if (pidfd_ >= 0)
            ::close(pidfd_);
    }

    pid_t pid() const override { return pid_; }
    bool isRunning() override {
        std::lock_guard guard(lock_);
        return child_.isRunning();
    }
    std::string endReason() override {
        std::lock_guard guard(lock_);
        const auto output = child_.endedOutput();
        std::string reason = "exit status " + std::to_string(output.exitStatus);
        // systemd-inhibit says why it could not take its lock, e.g. that no system bus answers.
        const auto said = output.standardError.substr(0, 512);
        const auto end = said.find_last_not_of(" \t\r\n");
        if (end != std::string::npos)
            reason += ": " + said.substr(0, end + 1);
        return reason;
    }

private:
    // The helper is reaped as soon as it ends, not when the owner next asks, which may be much later: it
    // never lingers as a zombie. The pidfd names exactly this process, so a reused ID is never waited for.
    void reapWhenEnded() {
        siginfo_t info{};
        while (::waitid(waitForPidfd, static_cast<id_t>(pidfd_), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        std::lock_guard guard(lock_);
        child_.isRunning();
    }

    // Guards the child against the reaper.
    std::mutex lock_;
    system::ChildProcess child_;
    pid_t pid_;
    int pidfd_;
    std::thread reaper_;
};

} // namespace

std::unique_ptr<KeepAwakeProcess> SystemdInhibitLauncher::start(const std::string& who,
                                                                const std::string& why) {
    system::ChildProcessLaunch launch;
    launch.program = settings_.program;
    launch.arguments = {"--what=sleep:idle", "--who=" + who, "--why=" + why,
                        "--mode=block",      "sleep",        "infinity"};
    if (!settings_.busAddress.empty())
        launch.environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", settings_.busAddress);
    launch.captureOutput = true;
    launch.endWithParent = true;
    return std::make_unique<InhibitChild>(system::ChildProcess::start(launch));
}

} // namespace orvant::power
