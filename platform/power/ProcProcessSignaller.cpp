/*
 * Walks /proc to find processes by executable name and signals them through a process handle. One
 * check, isTarget, decides for both: find uses it to list processes and send repeats it, since a
 * listed process may have ended or changed program by then.
 */
#include "platform/power/ProcessSignaller.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvant::power {
namespace {

// The real and the effective user of the process are both ours.
bool isOwnProcess(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string own = std::to_string(::geteuid());
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:"))
            continue;
        std::string realUser, effectiveUser;
        // The line lists the real, effective, saved and file system user IDs; the first two are
        // compared. A set-user-ID program with 1000 and 0 fails for user 1000.
        std::istringstream fields(line.substr(4));
        fields >> realUser >> effectiveUser;
        return realUser == own && effectiveUser == own;
    }
    return false;
}

bool hasListedExecutable(pid_t pid, const std::vector<std::string>& names) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return false;
    const std::string name = executable.filename().string();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// glibc's <sys/pidfd.h> lacks C linkage for C++ here; the system calls are stable.
int openProcessHandle(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool signalThroughHandle(int handle, int signal) {
    return ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
}

bool isTarget(pid_t pid, const std::vector<std::string>& names) {
    return pid > 0 && pid != ::getpid() && hasListedExecutable(pid, names) && isOwnProcess(pid);
}

} // namespace

std::vector<pid_t> ProcProcessSignaller::find(const std::vector<std::string>& names) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        // The whole name has to be a number, which leaves out entries such as self. A number too
        // large for pid_t leaves pid at 0, which isTarget turns down.
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr == name.data() + name.size() &&
            isTarget(pid, names))
            found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool ProcProcessSignaller::send(pid_t pid, int signal, const std::vector<std::string>& names) {
    const int handle = openProcessHandle(pid);
    if (handle < 0)
        return false;
    // If the number has passed to another process by now, the check may look at the newcomer, but
    // the handle still means the old process and the signal fails.
    const bool sent = isTarget(pid, names) && signalThroughHandle(handle, signal);
    ::close(handle);
    return sent;
}

} // namespace orvant::power
