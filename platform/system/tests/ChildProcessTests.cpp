/*
 * Runs real system programs to check how child processes are started, fed, read and ended, then
 * checks the quoting of autostart commands. The tests go through runChildProcess() where one call
 * covers the whole run, and through ChildProcess::start() where the state of the child matters in
 * between.
 */
#include "platform/runtime/testing/Eventually.h"
#include "platform/system/AutostartEntry.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/ChildProcessError.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace orvant::system {
namespace {

TEST(ChildProcessTest, ArgumentsReachTheProgramAsTheyStandWithoutAShell) {
    // printf repeats its format for each further argument, so five arguments give five bracketed
    // pieces, the empty one as []. A shell would have expanded $HOME and cut the command at the
    // semicolon.
    ChildProcessLaunch launch{"/usr/bin/printf", {"[%s]", "a b", "$HOME", "; true", "\"q\"", ""}};
    launch.captureOutput = true;
    const auto output = runChildProcess(launch);
    EXPECT_EQ(output.exitStatus, 0);
    EXPECT_EQ(output.standardOutput, "[a b][$HOME][; true][\"q\"][]");
}

TEST(ChildProcessTest, InputOutputEnvironmentAndExitStatus) {
    ChildProcessLaunch launch{"/bin/sh", {"-c", "cat; echo \"$ORVANT_PROBE\" >&2; exit 7"}};
    launch.environment = {{"ORVANT_PROBE", "probe value"}};
    launch.pipeStandardInput = true;
    launch.captureOutput = true;
    // Writing all the input before reading any output would deadlock: cat stalls on its full
    // output pipe and stops reading.
    const std::string big(300000, 'x'); // more than a pipe holds, both ways at once
    const auto output = runChildProcess(launch, big);
    EXPECT_EQ(output.exitStatus, 7);
    EXPECT_EQ(output.standardOutput, big);
    EXPECT_EQ(output.standardError, "probe value\n");
}

TEST(ChildProcessTest, AChildThatIgnoresItsInputDoesNotHurtThisProcess) {
    // The program exits without reading, so writing a mebibyte to it meets a closed pipe, and
    // SIGPIPE would end this process by default.
    ChildProcessLaunch launch{"/bin/true", {}};
    launch.pipeStandardInput = true;
    EXPECT_EQ(runChildProcess(launch, std::string(1 << 20, 'x')).exitStatus, 0);
}

TEST(ChildProcessTest, AProgramThatCannotRunIsAStartFailure) {
    // A missing file, a file that is normally not executable, and a relative path.
    for (const char* program : {"/nonexistent/orvant-tool", "/etc/hostname", "relative/tool"})
        EXPECT_THROW(ChildProcess::start({program, {}}), ChildProcessError) << program;
}

TEST(ChildProcessTest, TerminateEndsARunningChild) {
    auto child = ChildProcess::start({"/usr/bin/sleep", {"1000"}});
    EXPECT_TRUE(child.isRunning());
    child.terminate();
    // Nothing waits in between, so terminate() must return with the child already ended.
    EXPECT_FALSE(child.isRunning());
}

// A child that ignores SIGTERM is killed once the grace has passed; what it wrote comes back.
TEST(ChildProcessTest, AStopRequestEndsAChildThatWouldRunOn) {
    char pattern[] = "/tmp/orvant-child-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string ready = std::string(pattern) + "/ready";
    ChildProcessLaunch launch{"/bin/sh",
                              {"-c", "trap '' TERM; echo started; : > " + ready + "; exec sleep 1000"}};
    launch.captureOutput = true;
    std::stop_source stop;
    std::thread stopper([&] {
        orvant::testing::eventually([&] { return ::access(ready.c_str(), F_OK) == 0; });
        stop.request_stop();
    });
    const auto output = runChildProcess(launch, {}, stop.get_token());
    stopper.join();
    ::unlink(ready.c_str());
    ::rmdir(pattern);
    EXPECT_TRUE(output.stopped);
    // The shell's convention for death by a signal: SIGKILL is 9, which gives 137.
    EXPECT_EQ(output.exitStatus, 128 + SIGKILL);
    EXPECT_EQ(output.standardOutput, "started\n");
}

// A descendant that outlives the child keeps the pipes open: what is there is read without waiting.
TEST(ChildProcessTest, AnEndedChildsOutputIsReadWhileADescendantHoldsThePipes) {
    // The background sleep inherits both pipes, so end of file would not come for 1000 seconds.
    // The shell prints its process ID for the check at the end.
    ChildProcessLaunch launch{"/bin/sh", {"-c", "/usr/bin/sleep 1000 & echo $!; echo gone >&2; exit 3"}};
    launch.captureOutput = true;
    auto child = ChildProcess::start(launch);
    ASSERT_TRUE(orvant::testing::eventually([&] { return !child.isRunning(); }));
    const auto output = child.endedOutput();
    EXPECT_EQ(output.exitStatus, 3);
    EXPECT_EQ(output.standardError, "gone\n");
    ASSERT_FALSE(output.standardOutput.empty());
    // kill() succeeds only if the process still exists, and this also cleans it up.
    EXPECT_EQ(::kill(std::stoi(output.standardOutput), SIGKILL), 0) << "the descendant still ran";
}

TEST(AutostartEntryTest, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    // Two layers of escaping add up: a quote first becomes \", then each backslash is doubled for
    // the entry's string value, giving \\". A single backslash thus ends as four. A percent sign
    // is doubled because it introduces field codes.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin/orvant-server", "\"/usr/bin/orvant-server\""},
        {"/opt/My Host/run", "\"/opt/My Host/run\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%/x", "\"/100%%/x\""},
        {"/$x/`y`", "\"/\\\\$x/\\\\`y\\\\`\""},
        {"/it's", "\"/it's\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(quotedExecArgument(argument), quoted) << argument;
    EXPECT_THROW(quotedExecArgument("/a\nb"), std::invalid_argument);
}

} // namespace
} // namespace orvant::system
