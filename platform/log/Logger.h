#pragma once

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace orvant {

// Unified log of the host: every line goes to stderr and, where a journal is reachable, to the systemd
// journal with the subsystem and category as fields. Never pass secrets to it.
class Logger {
public:
    enum class Level { debug, info, error };

    Logger(std::string subsystem, std::string category);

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

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Lowest level written to stderr; debug lines are off unless ORVANT_LOG_DEBUG is set.
    static void setStderrLevel(Level level);

private:
    void write(Level level, std::string_view message) const;

    std::string subsystem_;
    std::string category_;
};

} // namespace orvant
