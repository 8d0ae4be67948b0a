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
    launch.endWithParent = true;
    return std::make_unique<InhibitChild>(system::ChildProcess::start(launch));
}

} // namespace orvant::power
