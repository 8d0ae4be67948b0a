#pragma once

#include <fmt/format.h>
#include <string_view>

namespace orvant {

// Unified log of the host: every line goes to stderr and, where a journal is reachable, to the systemd
// journal with the subsystem and category as fields. Never pass secrets to it.
class Logger {
public:
    enum class Level { debug, info, error };

    // Subsystem and category are literals: the logger owns nothing and is trivially destructible, so a
    // static logger stays usable by pool threads still running while the process exits.
    constexpr Logger(const char* subsystem, const char* category)
        : subsystem_(subsystem)
        , category_(category) {}

    void debug(std::string_view message) const { write(Level::debug, message); }
    void info(std::string_view message) const { write(Level::info, message); }
    void error(std::string_view message) const { write(Level::error, message); }

    template <class... Args> void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::debug, fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args> void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args> void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(Level::error, fmt::format(format, std::forward<Args>(args)...));
    }

    const char* subsystem() const { return subsystem_; }
    const char* category() const { return category_; }

    // Lowest level written to stderr; debug lines are off unless ORVANT_LOG_DEBUG is set.
    static void setStderrLevel(Level level);

private:
    void write(Level level, std::string_view message) const;

    const char* subsystem_;
    const char* category_;
};

} // namespace orvant
