#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orvant::power {

// Finds and signals processes by executable name, only ever those of this process's own user whose
// executable's file name equals one of the given names exactly.
class ProcessSignaller {
public:
    virtual ~ProcessSignaller() = default;
    // The matching processes, in process-ID order.
    virtual std::vector<pid_t> find(const std::vector<std::string>& names) = 0;
    // Sends `signal` to `pid` if it still is such a process; false when it is not or the signal failed.
    virtual bool send(pid_t pid, int signal, const std::vector<std::string>& names) = 0;
};

// Reads /proc/<pid>/exe and /proc/<pid>/status, and signals through a pidfd opened before the check, so a
// process ID reused in between never receives the signal.
class ProcProcessSignaller final : public ProcessSignaller {
public:
    std::vector<pid_t> find(const std::vector<std::string>& names) override;
    bool send(pid_t pid, int signal, const std::vector<std::string>& names) override;
};

} // namespace orvant::power
