/*
 * Sends each line to the systemd journal first, then to stderr if its level reaches a process-wide
 * threshold. The threshold takes its first value from the environment, is atomic so that it can
 * change while other threads log, and has no effect on the journal.
 */
#include "platform/log/Logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace orvant {
namespace {

Logger::Level initialStderrLevel() {
    // Any non-empty value turns debug lines on, even ORVANT_LOG_DEBUG=0.
    const char* debug = std::getenv("ORVANT_LOG_DEBUG");
    return debug != nullptr && *debug != '\0' ? Logger::Level::debug : Logger::Level::info;
}

std::atomic<Logger::Level>& stderrLevel() {
    // Initialised on first use, so a logger called during static initialisation finds it ready.
    // The environment is read just that once.
    static std::atomic<Logger::Level> level{initialStderrLevel()};
    return level;
}

const char* levelName(Logger::Level level) {
    switch (level) {
    case Logger::Level::debug:
        return "debug";
    case Logger::Level::info:
        return "info";
    case Logger::Level::error:
        return "error";
    }
    return "info";
}

int priority(Logger::Level level) {
    switch (level) {
    case Logger::Level::debug:
        return LOG_DEBUG;
    case Logger::Level::info:
        return LOG_INFO;
    case Logger::Level::error:
        return LOG_ERR;
    }
    return LOG_INFO;
}

// Serialises stderr so lines from several threads never interleave; never destroyed, for the same
// reason as the loggers.
std::mutex& stderrLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

} // namespace

void Logger::setStderrLevel(Level level) {
    stderrLevel().store(level);
}

void Logger::write(Level level, std::string_view message) const {
    // The view need not end in a null byte, so its length goes along as the int that %.*s expects.
    const int length = static_cast<int>(message.size());
    sd_journal_send("MESSAGE=%.*s", length, message.data(), "PRIORITY=%d", priority(level),
                    "ORVANT_SUBSYSTEM=%s", subsystem_, "ORVANT_CATEGORY=%s", category_, nullptr);
    // Relies on the enum's order: debug < info < error.
    if (level < stderrLevel().load()) {
        return;
    }
    std::lock_guard guard(stderrLock());
    std::fprintf(stderr, "[%s:%s] %s: %.*s\n", subsystem_, category_, levelName(level), length,
                 message.data());
}

} // namespace orvant
