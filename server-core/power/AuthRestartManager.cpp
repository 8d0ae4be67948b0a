/*
 * Reboots the machine by running sudo twice: once to check the password, once to run systemctl.
 * performAuthRestart() lets one request in at a time through an atomic flag and calls runSudo()
 * for both steps. runSudo() writes the password to the child's standard input, limits the run with
 * a timer task and turns a bad ending into an AuthRestartError, so a failed check throws before
 * the reboot command is reached. The user name given by the caller is only logged and does not
 * choose the account.
 */
#include "server-core/power/AuthRestartManager.h"

#include "platform/log/Logger.h"
#include "platform/runtime/Task.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/ChildProcessError.h"
#include "platform/text/CanonicalText.h"
#include "platform/text/UnicodeText.h"
#include "security/WhiteSpace.h"
#include "server-core/power/AuthRestartError.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace orvant {
namespace {

constexpr Logger logger("local.orvant.server", "AuthRestartManager");

// Tool output as text a viewer can be shown: ill-formed UTF-8 replaced, white space trimmed.
std::string outputText(std::string_view raw) {
    std::string text = canonicalComposition(raw);
    return std::string(trimmingWhiteSpace(text));
}

bool isPasswordRejection(const std::string& errorText) {
    // Looks for sudo's own wording in any letter case; other text is reported as a failed
    // execution.
    const std::string lower = lowercased(errorText);
    return lower.find("incorrect password") != std::string::npos ||
           lower.find("sorry, try again") != std::string::npos;
}

// Keeps the password line out of freed memory.
class PasswordLine {
public:
    explicit PasswordLine(std::string_view password)
        : text_(password) {
        // With "-S" sudo reads the password as a line, so it needs the newline.
        text_.push_back('\n');
    }
    // Unlike memset, explicit_bzero is not dropped by the optimiser when the memory is about to be
    // freed.
    ~PasswordLine() { ::explicit_bzero(text_.data(), text_.size()); }
    PasswordLine(const PasswordLine&) = delete;
    PasswordLine& operator=(const PasswordLine&) = delete;
    std::string_view text() const { return text_; }

private:
    std::string text_;
};

// Asks `deadline` to stop once `timeout` has passed on `clock`, unless cancelled first.
boost::asio::awaitable<void> expireAfter(runtime::Clock* clock, std::chrono::nanoseconds timeout,
                                         std::stop_source deadline, std::stop_token token) {
    // Cancelling means sudo ended in time, so the deadline is left alone. The stop source is
    // passed by value but shares its state with the one in runSudo(), and stays valid after that
    // has returned.
    try {
        co_await clock->sleep(timeout, token);
    } catch (const runtime::CancellationError&) {
        co_return;
    }
    deadline.request_stop();
}

} // namespace

AuthRestartSettings AuthRestartSettings::fromEnvironment() {
    const char* folder = std::getenv("OV_TEST_RESTART_TOOLS");
    if (folder == nullptr)
        return {};
    const std::filesystem::path tools(folder);
    logger.info("Test setting: restarts run the tools in OV_TEST_RESTART_TOOLS");
    return {tools / "sudo", tools / "systemctl"};
}

AuthRestartManager& AuthRestartManager::shared() {
    // Built on the first call, so the environment is read once and later changes have no effect.
    // One instance also means one running_ flag for the process.
    static AuthRestartManager instance(AuthRestartSettings::fromEnvironment());
    return instance;
}

AuthRestartManager::AuthRestartManager(AuthRestartSettings settings, runtime::Clock& clock)
    : settings_(std::move(settings))
    , clock_(clock) {}

bool isLocalAccountName(std::string_view name) {
    // Tested first because front() and back() below need at least one byte.
    if (name.empty() || name.size() > 32)
        return false;
    // The cast matters: std::isalnum is undefined for negative values, which bytes above 0x7F can
    // be.
    const auto isNameByte = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    };
    if (!std::isalpha(static_cast<unsigned char>(name.front())) && name.front() != '_')
        return false;
    // Only a final "$" is set aside: "pc1$" is checked as "pc1", while "a$b" fails.
    const std::string_view body = name.back() == '$' ? name.substr(0, name.size() - 1) : name;
    if (!std::all_of(body.begin(), body.end(), isNameByte))
        return false;
    // getpwnam_r needs a terminated string, which a string_view does not promise.
    const std::string copy(name);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown name also returns 0 but leaves `found` null, so both are tested.
    return ::getpwnam_r(copy.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
}

std::string AuthRestartManager::currentUser() const {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings live in `buffer`, so the name is copied into the returned string before
    // the buffer goes. Without a usable entry the environment is asked, and last the numeric user
    // ID, so the result is never empty.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0')
        return found->pw_name;
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return value;
    return std::to_string(::geteuid());
}

void AuthRestartManager::runSudo(const std::vector<std::string>& arguments, std::string_view password) const {
    system::ChildProcessLaunch launch;
    launch.program = settings_.sudoPath;
    launch.arguments = arguments;
    launch.pipeStandardInput = true;
    launch.captureOutput = true;
    system::ChildProcessOutput output;
    std::stop_source deadline;
    // The timer needs a task of its own because this thread blocks in runChildProcess().
    runtime::Task expiry = runtime::Task::spawn(
        runtime::nextExecutor(),
        std::bind_front(&expireAfter, &clock_, std::chrono::nanoseconds(childTimeout), deadline));
    try {
        // Lives inside the try block so that the password line is wiped as soon as the child run
        // returns or throws, before its output is looked at.
        const PasswordLine line(password);
        output = system::runChildProcess(launch, line.text(), deadline.get_token());
    } catch (const system::ChildProcessError& error) {
        expiry.cancel();
        throw AuthRestartError::executionFailed("Не удалось запустить процесс перезагрузки: " +
                                                error.description());
    }
    expiry.cancel();
    // Looked at before the exit status, which says nothing useful for a child that was ended. The
    // deadline is the only source of a stop here.
    if (output.stopped) {
        logger.error("sudo did not end within {} s and was ended", childTimeout.count());
        throw AuthRestartError::timedOut();
    }
    if (output.exitStatus == 0)
        return;
    const std::string errorText = outputText(output.standardError);
    logger.error("Standard reboot failed: {}", errorText);
    // From the most to the least specific: a rejected password, then sudo's own text, then the
    // bare status. Status 1 with no error text gives "Команда завершилась с кодом 1".
    if (isPasswordRejection(errorText))
        throw AuthRestartError::invalidPassword("Неверный пароль администратора Linux");
    if (!errorText.empty())
        throw AuthRestartError::executionFailed(errorText);
    throw AuthRestartError::executionFailed("Команда завершилась с кодом " +
                                            std::to_string(output.exitStatus));
}

std::string AuthRestartManager::performAuthRestart(const std::optional<std::string>& username,
                                                   const std::optional<std::string>& password,
                                                   bool reopenWindows) const {
    // Comes before the flag is taken, so this throw has nothing to undo.
    if (!password || password->empty())
        throw AuthRestartError::emptyPassword();
    // Reads and sets the flag in one step, so of two simultaneous calls just one goes on.
    if (running_.exchange(true))
        throw AuthRestartError::alreadyRunning();
    // Clears the flag on return and on every throw. It is declared after the exchange so that a
    // refused call does not clear the flag of the one still running.
    const struct Running {
        std::atomic<bool>& flag;
        ~Running() { flag.store(false); }
    } running{running_};
    // A name of nothing but white space is trimmed to empty and replaced like a missing one.
    std::string user = username ? outputText(*username) : std::string();
    if (user.empty())
        user = currentUser();
    // The name only reaches the log, and only when it names a local account.
    const std::string loggedUser = isLocalAccountName(user) ? user : std::string("(no local account)");
    logger.info(
        "Executing reboot request: user={}, fileVault=false, authRestartSupported=false, reopenWindows={}",
        loggedUser, reopenWindows);

    // "-k" makes each run ask for the password again instead of using a cached sudo timestamp; the
    // check first, so that a wrong password is one failed attempt and nothing else runs. An empty prompt
    // keeps sudo's "[sudo] password for ..." out of the error text the viewer is shown.
    runSudo({"-k", "-S", "-p", "", "-v"}, *password);
    // "--" ends sudo's own options; what follows is the command to run.
    runSudo({"-k", "-S", "-p", "", "--", settings_.systemctlPath.string(), "reboot"}, *password);
    return "Перезагрузка ПК успешно запущена";
}

} // namespace orvant
