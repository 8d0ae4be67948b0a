#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace orvant::system {

// How to start a child program: never through a shell, never looked up on PATH.
struct ChildProcessLaunch {
    ChildProcessLaunch() = default;
    ChildProcessLaunch(std::filesystem::path program, std::vector<std::string> arguments)
        : program(std::move(program))
        , arguments(std::move(arguments)) {}

    std::filesystem::path program; // absolute path, executed as it stands
    std::vector<std::string> arguments;
    // Set (or replaced) on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    bool pipeStandardInput = false; // otherwise the null device
    bool captureOutput = false;     // standard output and error on pipes; otherwise the null device
    // The child is killed when the thread that started it ends (PR_SET_PDEATHSIG), so it never
    // outlives this process; pool threads live as long as the process.
    bool endWithParent = false;
};

struct ChildProcessOutput {
    int exitStatus = -1; // the exit code, or 128 + the signal that ended the child
    std::string standardOutput;
    std::string standardError;
    bool stopped = false; // ended by a stop request before it ended by itself
};

// One started child program. Destroying a handle whose child still runs kills and reaps it.
class ChildProcess {
public:
    // Starts the child; fails with ChildProcessError when it cannot be executed.
    static ChildProcess start(const ChildProcessLaunch& launch);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Reaps the child if it has ended; false once it has.
    bool isRunning();
    // SIGTERM, and SIGKILL once the child has not ended within `stopGrace`; waits for it.
    static constexpr std::chrono::seconds stopGrace{2};
    void terminate();
    // Writes `input` to standard input (when piped) and closes it, collects the output until the child
    // closes it, and waits for the exit status. A stop request on `stop` meanwhile terminates the child;
    // the output so far comes back, marked stopped.
    ChildProcessOutput communicate(std::string_view input = {}, std::stop_token stop = {});
    // For a child that has ended (isRunning() said false): its exit status and the captured output
    // waiting in the pipes, read without blocking, since a descendant may still hold them open.
    ChildProcessOutput endedOutput();

    // For a child the caller talks to while it runs: this handle's ends of the pipes (-1 when not piped),
    // which stay owned by the handle.
    int standardInputDescriptor() const { return standardInput_; }
    int standardOutputDescriptor() const { return standardOutput_; }
    int standardErrorDescriptor() const { return standardError_; }
    // Ends the child's standard input, as a child that reads commands until the end expects.
    void closeStandardInput();

private:
    ChildProcess() = default;
    void closeDescriptors();
    int wait();
    // A descriptor readable once the child has ended (a pidfd), or -1.
    int exitDescriptor() const;

    pid_t pid_ = -1;
    int exitStatus_ = -1;
    int standardInput_ = -1;
    int standardOutput_ = -1;
    int standardError_ = -1;
};

// Starts the program, feeds it `input`, and returns its exit status and output; `stop` as communicate's.
ChildProcessOutput runChildProcess(const ChildProcessLaunch& launch, std::string_view input = {},
                                   std::stop_token stop = {});

} // namespace orvant::system
