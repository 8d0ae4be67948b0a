/*
 * Runs AuthRestartManager against shell scripts standing in for sudo and checks what was started,
 * what each process received and which error came back. The fixture gives each test its own
 * folder, where the script numbers its calls and leaves their arguments, environment and input in
 * files. Tests set up failures with `answer` before the request and read the traces with `calls`
 * and `record` after it. The hanging case uses its own script and a fake clock, so its minute
 * passes without real waiting.
 */
#include "platform/runtime/testing/Eventually.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/system/testing/EnvironmentOverride.h"
#include "server-core/power/AuthRestartError.h"
#include "server-core/power/AuthRestartManager.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvant {
namespace {

namespace fs = std::filesystem;

// A file that does not exist reads as empty text, which lets tests poll for one that a child
// process has yet to write.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stub sudo that records each call's arguments (one a line), environment and standard input, and answers
// call N with the exit status and error text in "answer.N" (default: success).
class AuthRestartManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/orvant-restart-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // The stream is a temporary, closed at the end of this statement; a script still open for
        // writing could not be executed. An answer's first line becomes the exit status and the
        // rest goes to standard error, so "3" followed by nothing means status 3 with no error
        // text.
        std::ofstream(directory_ / "sudo") << "#!/bin/sh\n"
                                              "dir="
                                           << directory_.string()
                                           << "\n"
                                              "n=$(( $(cat \"$dir/count\" 2>/dev/null || echo 0) + 1 ))\n"
                                              "echo $n > \"$dir/count\"\n"
                                              "printf '%s\\n' \"$@\" > \"$dir/args.$n\"\n"
                                              "env > \"$dir/env.$n\"\n"
                                              "cat > \"$dir/stdin.$n\"\n"
                                              "[ -f \"$dir/answer.$n\" ] || exit 0\n"
                                              "{ read -r status; cat >&2; } < \"$dir/answer.$n\"\n"
                                              "exit $status\n";
        // Without the execute permission the manager could not start the script at all.
        fs::permissions(directory_ / "sudo", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    void answer(int call, int status, const std::string& errorText) {
        std::ofstream(directory_ / ("answer." + std::to_string(call))) << status << "\n" << errorText;
    }
    // The script creates the count file on its first call, so a missing file means that nothing
    // ran.
    int calls() const {
        return fs::exists(directory_ / "count") ? std::stoi(readFile(directory_ / "count")) : 0;
    }
    // A call that never happened also reads as empty text, so check `calls` before asserting that
    // something is absent from a record.
    std::string record(const char* kind, int call) const {
        return readFile(directory_ / (std::string(kind) + "." + std::to_string(call)));
    }
    // Each use builds a new manager, so nothing one request leaves in the object reaches the next.
    AuthRestartManager manager() const {
        return AuthRestartManager({directory_ / "sudo", "/usr/bin/systemctl"});
    }

    // The description of the error the restart fails with.
    std::string failure(const std::optional<std::string>& password) const {
        try {
            manager().performAuthRestart(std::nullopt, password, true);
        } catch (const AuthRestartError& error) {
            return error.description();
        }
        // Matches none of the expected descriptions, so a restart that wrongly succeeds fails the
        // comparison.
        return "(no error)";
    }

    fs::path directory_;
};

TEST_F(AuthRestartManagerTest, ChecksThePasswordThenRebootsWithThePasswordOnStandardInputOnly) {
    // The space and the quotes would be changed or split if the password ever went through a
    // shell.
    const std::string password = "s3cret \"pass\" word";
    EXPECT_EQ(manager().performAuthRestart(std::string(" root \n"), password, false),
              "Перезагрузка ПК успешно запущена");

    ASSERT_EQ(calls(), 2);
    // The first call only validates the password and the second runs the reboot. In both, -k
    // disregards cached credentials, -S reads the password from standard input, and the blank line
    // is the empty prompt given to -p.
    EXPECT_EQ(record("args", 1), "-k\n-S\n-p\n\n-v\n");
    EXPECT_EQ(record("args", 2), "-k\n-S\n-p\n\n--\n/usr/bin/systemctl\nreboot\n");
    // Other users can often see a process's arguments, so the password may appear only on standard
    // input. Searching for a fragment also finds it in quoted or escaped form.
    for (int call : {1, 2}) {
        EXPECT_EQ(record("stdin", call), password + "\n");
        EXPECT_EQ(record("env", call).find("s3cret"), std::string::npos);
        EXPECT_EQ(record("args", call).find("s3cret"), std::string::npos);
    }
}

TEST_F(AuthRestartManagerTest, FailuresAreClassifiedAndStopTheRequest) {
    struct Case {
        int failingCall;
        int status;
        std::string errorText;
        std::string description;
        int callsMade;
    };
    // Wrong-password messages are recognized whatever their letter case. Other error text is
    // trimmed and passed on, and when there is none the exit status is reported instead. A failure
    // in call 1 must leave the count at 1: no reboot is tried after a failed check.
    const std::vector<Case> cases{
        {1, 1, "[sudo] password for root: Sorry, try again.\nsudo: 1 incorrect password attempt\n",
         "Ошибка авторизации: Неверный пароль администратора Linux", 1},
        {1, 1, "SORRY, TRY AGAIN", "Ошибка авторизации: Неверный пароль администратора Linux", 1},
        {1, 1, "  root is not in the sudoers file.  \n",
         "Сбой перезагрузки: root is not in the sudoers file.", 1},
        {1, 3, "", "Сбой перезагрузки: Команда завершилась с кодом 3", 1},
        {2, 1, "Failed to reboot system via logind: Access denied\n",
         "Сбой перезагрузки: Failed to reboot system via logind: Access denied", 2},
    };
    for (const auto& c : cases) {
        // A new folder restarts the script's numbering and drops the previous answer; otherwise
        // the second case's first call would be number 2 or higher and miss its answer.
        TearDown();
        SetUp();
        answer(c.failingCall, c.status, c.errorText);
        EXPECT_EQ(failure(std::string("wrong")), c.description) << c.errorText;
        EXPECT_EQ(calls(), c.callsMade) << c.errorText;
    }
}

TEST_F(AuthRestartManagerTest, OneRestartRunsAtATimeAndASudoThatHangsIsEndedAfterAMinute) {
    // The first call hangs (after writing its process ID); later ones succeed.
    const fs::path hanging = directory_ / "hanging-sudo";
    // The pid file also marks that the first call has happened, so later calls skip the sleep.
    // `exec` puts sleep in the shell's own process, so the recorded ID is that of the process
    // which hangs.
    std::ofstream(hanging) << "#!/bin/sh\n"
                              "dir="
                           << directory_.string()
                           << "\n"
                              "cat > /dev/null\n"
                              "if [ ! -f \"$dir/pid\" ]; then echo $$ > \"$dir/pid\"; exec sleep 1000; fi\n";
    fs::permissions(hanging, fs::perms::owner_all);
    runtime::testing::FakeClock clock;
    AuthRestartManager restarts({hanging, "/usr/bin/systemctl"}, clock);
    // Written by the request thread and read only after the join, so it needs no lock.
    std::optional<AuthRestartError> first;
    std::thread request([&] {
        try {
            restarts.performAuthRestart(std::nullopt, std::string("pw"), true);
        } catch (const AuthRestartError& error) {
            first = error;
        }
    });
    // The deadline must be registered before the clock moves, or the time advanced below would not
    // count toward it.
    ASSERT_TRUE(clock.waitForSleepers(1)) << "no deadline for the child";
    // The ID is written only after the script has read its input. Timing the child out earlier
    // could leave the file empty, and std::stoi further down would throw.
    testing::eventually([&] { return !readFile(directory_ / "pid").empty(); });
    try {
        restarts.performAuthRestart(std::nullopt, std::string("pw"), true);
        ADD_FAILURE() << "a second restart ran beside the first";
    } catch (const AuthRestartError& error) {
        EXPECT_EQ(error.errorCase(), AuthRestartErrorCase::alreadyRunning);
    }
    // 59 seconds leave the deadline pending; one more makes the full 60 and ends the child.
    clock.advance(std::chrono::seconds(59));
    EXPECT_EQ(clock.sleepers(), 1U) << "ended before its minute";
    clock.advance(std::chrono::seconds(1));
    request.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->errorCase(), AuthRestartErrorCase::timedOut);
    const pid_t child = std::stoi(readFile(directory_ / "pid")); // the hung child, sleep in its place
    // Signal 0 delivers nothing and only tests whether the process exists. A child that was killed
    // but not yet waited for would still be found, so -1 also shows that it was reaped.
    EXPECT_EQ(::kill(child, 0), -1) << "the hung child still runs";
    // The next request runs.
    EXPECT_EQ(restarts.performAuthRestart(std::nullopt, std::string("pw"), true),
              "Перезагрузка ПК успешно запущена");
}

TEST_F(AuthRestartManagerTest, AnEmptyPasswordRunsNothing) {
    // A missing password and an empty one are refused alike, before any process starts.
    for (const auto& password : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_EQ(failure(password), "Пароль администратора Linux не может быть пустым");
        EXPECT_EQ(calls(), 0);
    }
}

TEST_F(AuthRestartManagerTest, ASudoThatCannotStartIsAnExecutionFailure) {
    // A program that cannot be started gets the system's own error text in its description, unlike
    // one that starts and exits with a failure status.
    AuthRestartManager missing({directory_ / "no-sudo", "/usr/bin/systemctl"});
    try {
        missing.performAuthRestart(std::nullopt, std::string("pw"), true);
        FAIL() << "no error";
    } catch (const AuthRestartError& error) {
        EXPECT_EQ(error.errorCase(), AuthRestartErrorCase::executionFailed);
        EXPECT_EQ(error.description(),
                  "Сбой перезагрузки: Не удалось запустить процесс перезагрузки: No such file or directory");
    }
}

TEST_F(AuthRestartManagerTest, TheTestSettingNamesTheToolsFolderAndOnlyAnAbsoluteOneRuns) {
    {
        const EnvironmentOverride unset{{"OV_TEST_RESTART_TOOLS", nullptr}};
        const AuthRestartSettings system = AuthRestartSettings::fromEnvironment();
        EXPECT_EQ(system.sudoPath, "/usr/bin/sudo");
        EXPECT_EQ(system.systemctlPath, "/usr/bin/systemctl");
    }
    {
        const EnvironmentOverride folder{{"OV_TEST_RESTART_TOOLS", directory_.c_str()}};
        AuthRestartManager(AuthRestartSettings::fromEnvironment()).performAuthRestart(std::nullopt, "pw", false);
        ASSERT_EQ(calls(), 2);
        // The folder holds no systemctl, and none is needed: the stub sudo records the command
        // without running it.
        EXPECT_EQ(record("args", 2), "-k\n-S\n-p\n\n--\n" + (directory_ / "systemctl").string() + "\nreboot\n");
    }
    // A relative folder is no way back to the system's tools: the restart fails and runs nothing.
    for (const char* value : {"", "tools"}) {
        const EnvironmentOverride relative{{"OV_TEST_RESTART_TOOLS", value}};
        try {
            AuthRestartManager(AuthRestartSettings::fromEnvironment()).performAuthRestart(std::nullopt, "pw", false);
            ADD_FAILURE() << "no error for \"" << value << "\"";
        } catch (const AuthRestartError& error) {
            EXPECT_EQ(error.errorCase(), AuthRestartErrorCase::executionFailed) << value;
        }
    }
    // Both calls come from the absolute folder above; the rejected values added none.
    EXPECT_EQ(calls(), 2);
}

TEST(AuthRestartManagerFacts, NoDiskEncryptionUnlockAndTheProcessUser) {
    const AuthRestartManager manager;
    EXPECT_FALSE(manager.isFileVaultActive());
    EXPECT_FALSE(manager.supportsAuthRestart());
    EXPECT_TRUE(isLocalAccountName(manager.currentUser()));
}

TEST(LocalAccountNameTest, OnlyStrictNamesOfExistingAccounts) {
    for (const char* name : {"root", "nobody"})
        EXPECT_TRUE(isLocalAccountName(name)) << name;
    // Most of these are malformed: a leading dash could be read as an option, and sudo takes "#0"
    // as a user ID. "no-such-orvant-user" is well formed and fails because no such account exists.
    for (const char* name : {"", "-root", "#0", "ro ot", "root\n", "root;id", "../root",
                             "no-such-orvant-user", "averyveryveryveryveryverylongname1"})
        EXPECT_FALSE(isLocalAccountName(name)) << name;
}

} // namespace
} // namespace orvant
