#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace orvant::power {

// A helper process that holds the machine awake for as long as it runs; destroying the handle ends it.
class KeepAwakeProcess {
public:
    virtual ~KeepAwakeProcess() = default;
    virtual pid_t pid() const = 0;
    virtual bool isRunning() = 0;
    // Once it has ended: how, with what the helper said about it.
    virtual std::string endReason() = 0;
};

class KeepAwakeProcessLauncher {
public:
    virtual ~KeepAwakeProcessLauncher() = default;
    // Fails with ChildProcessError when the helper cannot be started.
    virtual std::unique_ptr<KeepAwakeProcess> start(const std::string& who, const std::string& why) = 0;
};

struct SystemdInhibitSettings {
    std::filesystem::path program = "/usr/bin/systemd-inhibit";
    std::string busAddress; // given to the helper as DBUS_SYSTEM_BUS_ADDRESS when set
};

// `systemd-inhibit --what=sleep:idle --who=... --why=... --mode=block sleep infinity`, run without a shell
// and killed by the kernel when this process ends; systemd-inhibit in turn ends its "sleep" child.
class SystemdInhibitLauncher final : public KeepAwakeProcessLauncher {
public:
    explicit SystemdInhibitLauncher(SystemdInhibitSettings settings)
        : settings_(std::move(settings)) {}

    std::unique_ptr<KeepAwakeProcess> start(const std::string& who, const std::string& why) override;

private:
    SystemdInhibitSettings settings_;
};

} // namespace orvant::power
