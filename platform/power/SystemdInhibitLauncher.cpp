#include "platform/power/KeepAwakeProcess.h"
#include "platform/system/ChildProcess.h"

namespace orvant::power {
namespace {

class InhibitChild final : public KeepAwakeProcess {
public:
    explicit InhibitChild(system::ChildProcess child)
        : child_(std::move(child)) {}
    ~InhibitChild() override { child_.terminate(); }

    pid_t pid() const override { return pid_; }
    bool isRunning() override { return child_.isRunning(); }
    std::string endReason() override {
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
    system::ChildProcess child_;
    pid_t pid_ = child_.pid();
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
