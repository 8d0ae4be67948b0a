/*
 * Answers process searches and signals from a map the test fills, so no real process is touched.
 * `find` gives the pids with a listed name in ascending order, and `send` checks the name again
 * before it changes the stopped flag.
 */
#pragma once

#include "platform/power/ProcessSignaller.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace orvant::power::testing {

// A process table of executable names; SIGSTOP and SIGCONT set a process's stopped flag.
class FakeProcessSignaller final : public ProcessSignaller {
public:
    struct Process {
        std::string name;
        bool stopped = false;
    };

    std::vector<pid_t> find(const std::vector<std::string>& names) override {
        std::vector<pid_t> found;
        for (const auto& [pid, process] : processes)
            if (std::find(names.begin(), names.end(), process.name) != names.end())
                found.push_back(pid);
        ++scans;
        return found;
    }

    bool send(pid_t pid, int signal, const std::vector<std::string>& names) override {
        auto process = processes.find(pid);
        if (process == processes.end() ||
            std::find(names.begin(), names.end(), process->second.name) == names.end())
            return false;
        if (signal == SIGSTOP)
            process->second.stopped = true;
        if (signal == SIGCONT)
            process->second.stopped = false;
        // Other signals to a matching process succeed too, but change nothing.
        return true;
    }

    // Throws std::out_of_range for a pid that is not in the table.
    bool stopped(pid_t pid) const { return processes.at(pid).stopped; }

    std::map<pid_t, Process> processes;
    int scans = 0;
};

} // namespace orvant::power::testing
