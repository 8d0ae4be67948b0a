/*
 * Runs child programs with fork and execve, passes data through their standard streams and
 * collects their exit status. Starting prepares memory and descriptors before the fork, then waits
 * on a close-on-exec pipe to learn whether execve succeeded. The resulting handle owns the
 * descriptors and the duty to reap: a positive pid_ means the child has not been reaped yet, and
 * the methods that reap it reset pid_ and store the status. Communication runs one poll loop over
 * the streams and a stop signal, then terminates the child if asked to and waits for it.
 */
#include "platform/system/ChildProcess.h"

#include "platform/system/ChildProcessError.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/close_range.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvant::system {
namespace {

// Takes the descriptor by reference and resets it, so a repeated call does nothing. A second close
// of the old number could hit a descriptor opened since.
void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// poll(), resumed after a signal; the number of ready descriptors, or -1.
template <std::size_t count> int pollWhole(std::array<pollfd, count>& watched, int timeoutMilliseconds) {
    // Each resumption starts with the full timeout again, so signals can lengthen the total wait.
    int ready;
    do {
        ready = ::poll(watched.data(), watched.size(), timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

void setNonBlocking(int descriptor) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

std::vector<std::string> environmentFor(const ChildProcessLaunch& launch) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        // The equals sign must follow the name directly: setting PATH replaces "PATH=/bin" but
        // keeps "PATH_EXTRA=1".
        for (const auto& [name, value] : launch.environment)
            replaced =
                replaced || (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=');
        if (!replaced)
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : launch.environment)
        entries.push_back(name + "=" + value);
    return entries;
}

// The null at the end is what execve needs to find the end of the list. The pointers lead into
// `texts`, which must stay alive and unchanged while they are in use.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child: only async-signal-safe calls from here to execve.
[[noreturn]] void becomeChild(const ChildProcessLaunch& launch, pid_t parent, const char* program,
                              char** argv, char** envp, int input, int output, int error, int report) {
    // The death signal is set before the parent is checked. A parent that ended earlier would send
    // no signal, but the changed parent id then reveals it and the child exits.
    if (launch.endWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    }
    // The signal mask and ignored signals survive execve, so both are reset; otherwise the program
    // could start with, say, SIGTERM blocked. The calls for SIGKILL and SIGSTOP fail without harm.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        ::sigaction(signalNumber, &defaults, nullptr);
    // A stream without a pipe gets the null device. The copies made by dup2 are not close-on-exec,
    // so 0 to 2 reach the program. Descriptors from 3 up are only marked, not closed, because
    // `report` must still work if execve fails.
    int nullDevice = ::open("/dev/null", O_RDWR);
    ::dup2(input >= 0 ? input : nullDevice, STDIN_FILENO);
    ::dup2(output >= 0 ? output : nullDevice, STDOUT_FILENO);
    ::dup2(error >= 0 ? error : nullDevice, STDERR_FILENO);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(program, argv, envp);
    // Reached only when execve failed. errno is saved first, since the write could change it.
    int failure = errno;
    [[maybe_unused]] auto written = ::write(report, &failure, sizeof(failure));
    ::_exit(127);
}

} // namespace

ChildProcess ChildProcess::start(const ChildProcessLaunch& launch) {
    if (!launch.program.is_absolute())
        throw ChildProcessError::startFailed("the program path " + launch.program.string() +
                                             " is not absolute");
    // The strings and pointer lists are built before the fork, because allocating in the child
    // could deadlock on a lock another thread held at that moment. The program path doubles as
    // argv[0].
    std::string program = launch.program.string();
    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environmentTexts = environmentFor(launch);
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    // Standard input is a socket so that writing to a child that quit fails with EPIPE instead of
    // raising SIGPIPE in this process.
    std::array<int, 2> input{-1, -1}, output{-1, -1}, error{-1, -1}, report{-1, -1};
    auto closeAll = [&] {
        for (auto* pair : {&input, &output, &error, &report})
            for (int& descriptor : *pair)
                closeIfOpen(descriptor);
    };
    // The first failure skips the remaining calls, so errno still belongs to it below. Descriptors
    // not opened stay -1, which closeAll ignores.
    bool opened = ::pipe2(report.data(), O_CLOEXEC) == 0;
    if (opened && launch.pipeStandardInput)
        opened = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input.data()) == 0;
    if (opened && launch.captureOutput)
        opened = ::pipe2(output.data(), O_CLOEXEC) == 0 && ::pipe2(error.data(), O_CLOEXEC) == 0;
    if (!opened) {
        int failure = errno;
        closeAll();
        throw ChildProcessError::startFailed(std::strerror(failure));
    }

    // Taken before the fork, so the child can compare it with its parent id.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        int failure = errno;
        closeAll();
        throw ChildProcessError::startFailed(std::strerror(failure));
    }
    if (pid == 0)
        becomeChild(launch, parent, program.c_str(), argv.data(), envp.data(), input[1], output[1], error[1],
                    report[1]);

    // This process must give up its copies of the child's ends. While it held report[1], the read
    // below would not see the end of the pipe after a successful execve, and the output pipes
    // would not report their end either.
    closeIfOpen(input[1]);
    closeIfOpen(output[1]);
    closeIfOpen(error[1]);
    closeIfOpen(report[1]);
    int failure = 0;
    ssize_t got;
    do {
        // Blocks until the child's fate is known: a successful execve closes the pipe and gives 0
        // bytes, a failed one gives the bytes of its errno.
        got = ::read(report[0], &failure, sizeof(failure));
    } while (got < 0 && errno == EINTR);
    closeIfOpen(report[0]);

    // The handle takes over pid and descriptors before the error check, so the throw below closes
    // the pipes through its destructor, and wait() leaves no zombie.
    ChildProcess child;
    child.pid_ = pid;
    child.standardInput_ = input[0];
    child.standardOutput_ = output[0];
    child.standardError_ = error[0];
    if (got == static_cast<ssize_t>(sizeof(failure))) {
        child.wait();
        throw ChildProcessError::startFailed(std::strerror(failure));
    }
    return child;
}

// The source is left with -1 throughout, so its destructor neither closes the descriptors nor
// kills the child that moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , exitStatus_(other.exitStatus_)
    , standardInput_(std::exchange(other.standardInput_, -1))
    , standardOutput_(std::exchange(other.standardOutput_, -1))
    , standardError_(std::exchange(other.standardError_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Takes over the child held so far; at the end of this block its destructor closes the
        // pipes, then kills and reaps that child.
        ChildProcess old(std::move(*this));
        pid_ = std::exchange(other.pid_, -1);
        exitStatus_ = other.exitStatus_;
        standardInput_ = std::exchange(other.standardInput_, -1);
        standardOutput_ = std::exchange(other.standardOutput_, -1);
        standardError_ = std::exchange(other.standardError_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    closeDescriptors();
    // The test is essential: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void ChildProcess::closeDescriptors() {
    closeIfOpen(standardInput_);
    closeIfOpen(standardOutput_);
    closeIfOpen(standardError_);
}

int ChildProcess::wait() {
    if (pid_ <= 0)
        return exitStatus_;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // Once reaped, the number can be given to another process, so it must not be signalled or
    // waited for again. Later calls return the stored status.
    pid_ = -1;
    // A child that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus_;
}

bool ChildProcess::isRunning() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // With WNOHANG the call returns 0 at once while the child runs. When it returns the pid, the
    // child has been reaped here, so the status must be kept for endedOutput() and wait().
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

void ChildProcess::closeStandardInput() {
    closeIfOpen(standardInput_);
}

void ChildProcess::terminate() {
    // Closing comes first, so a child reading its input sees the end. Output not read by now is
    // lost, which is why communicate() reads before it calls this.
    closeDescriptors();
    if (pid_ <= 0)
        return;
    // Opened while the child is unreaped, so the number cannot yet belong to another process.
    const int exited = exitDescriptor();
    ::kill(pid_, SIGTERM);
    bool ended = false;
    // The grace of 2 seconds becomes a poll timeout of 2000 ms. Without an exit descriptor there
    // is nothing to wait on, and SIGKILL follows SIGTERM at once.
    if (exited >= 0) {
        std::array<pollfd, 1> watched{pollfd{exited, POLLIN, 0}};
        ended = pollWhole(watched, static_cast<int>(std::chrono::milliseconds(stopGrace).count())) > 0;
        ::close(exited);
    }
    if (!ended)
        ::kill(pid_, SIGKILL);
    wait();
}

// Calls the kernel directly, so no C library wrapper is needed. The caller closes the result.
int ChildProcess::exitDescriptor() const {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcessOutput ChildProcess::communicate(std::string_view input, std::stop_token stop) {
    ChildProcessOutput result;
    // Input and output advance in one loop, so no call may block. A blocking write of a large
    // input could hang while the child waits for its own output to be read.
    for (int descriptor : {standardInput_, standardOutput_, standardError_})
        if (descriptor >= 0)
            setNonBlocking(descriptor);
    // With nothing to send, closing now lets the child see the end of its input.
    if (standardInput_ >= 0 && input.empty())
        closeIfOpen(standardInput_);
    // Readable once a stop is requested; the callback only writes to it.
    int stopped = -1;
    // A default token can never be stopped, so no descriptor is made and `stopped` stays -1.
    if (stop.stop_possible())
        stopped = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (stopped >= 0) {
        // If the stop was requested already, the callback runs right here, and the first poll
        // finds the descriptor readable.
        onStop.emplace(stop, std::function<void()>([stopped] {
                           const std::uint64_t one = 1;
                           [[maybe_unused]] auto written = ::write(stopped, &one, sizeof(one));
                       }));
    }
    std::size_t written = 0;
    while (standardInput_ >= 0 || standardOutput_ >= 0 || standardError_ >= 0) {
        // poll skips negative descriptors and reports 0 for them, so closed streams can keep their
        // slots and the indexes below stay fixed.
        std::array<pollfd, 4> watched{pollfd{standardInput_, POLLOUT, 0}, pollfd{standardOutput_, POLLIN, 0},
                                      pollfd{standardError_, POLLIN, 0}, pollfd{stopped, POLLIN, 0}};
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[0].revents != 0) {
            // A send may take only part: if 4 of 10 bytes go out, the next round offers the 6 from
            // offset 4.
            ssize_t sent =
                ::send(standardInput_, input.data() + written, input.size() - written, MSG_NOSIGNAL);
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
            // Closing after the last byte marks the end of input for the child. If the child has
            // closed its side, the rest of the input is dropped and its exit status tells how it
            // ended.
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                closeIfOpen(standardInput_);
        }
        std::array<std::pair<int*, std::string*>, 2> readers{
            std::pair{&standardOutput_, &result.standardOutput},
            std::pair{&standardError_, &result.standardError}};
        for (std::size_t index = 0; index < readers.size(); ++index) {
            // Slot 0 is the input, hence index + 1. Any event leads to a read, because a hang-up
            // can arrive with data still in the pipe; only a read of 0 bytes means the end.
            if (watched[index + 1].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = ::read(*readers[index].first, buffer, sizeof(buffer));
            if (got > 0)
                readers[index].second->append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                closeIfOpen(*readers[index].first);
        }
        // After the reads: what the child wrote before the stop comes back.
        if (watched[3].revents != 0) {
            result.stopped = true;
            break;
        }
    }
    // The pipes are closed, the child may still run: a stop may still come.
    if (!result.stopped && stopped >= 0 && pid_ > 0) {
        // Waits for exit and stop together, since a plain wait() could not be interrupted. If both
        // are ready, the child's own end wins and the result is not marked stopped.
        if (const int exited = exitDescriptor(); exited >= 0) {
            std::array<pollfd, 2> watched{pollfd{exited, POLLIN, 0}, pollfd{stopped, POLLIN, 0}};
            result.stopped = pollWhole(watched, -1) > 0 && watched[1].revents != 0 && watched[0].revents == 0;
            ::close(exited);
        }
    }
    // Destroying the callback waits for one running on another thread, so it must come before the
    // close; otherwise the callback could write to a closed or reused descriptor.
    onStop.reset();
    closeIfOpen(stopped);
    if (result.stopped)
        terminate();
    // After terminate() this returns the stored status.
    result.exitStatus = wait();
    return result;
}

ChildProcessOutput ChildProcess::endedOutput() {
    ChildProcessOutput result;
    result.exitStatus = exitStatus_;
    for (auto [descriptor, text] : {std::pair{standardOutput_, &result.standardOutput},
                                    std::pair{standardError_, &result.standardError}}) {
        if (descriptor < 0)
            continue;
        setNonBlocking(descriptor);
        char buffer[4096];
        ssize_t got;
        // Ends at the end of the pipe or, when another process still holds it open, at EAGAIN once
        // the waiting data is read. An interrupted read is repeated.
        while ((got = ::read(descriptor, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                text->append(buffer, static_cast<std::size_t>(got));
    }
    return result;
}

ChildProcessOutput runChildProcess(const ChildProcessLaunch& launch, std::string_view input,
                                   std::stop_token stop) {
    // If communicate() throws, the destructor of this local handle kills and reaps the child.
    ChildProcess child = ChildProcess::start(launch);
    return child.communicate(input, std::move(stop));
}

} // namespace orvant::system
