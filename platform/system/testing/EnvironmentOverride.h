/*
 * Saves each variable's old value before changing it and restores them in the destructor. The
 * environment belongs to the whole process, so no other thread should use it while an override is
 * set up or undone.
 */
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvant {

// Sets environment variables for one scope (nullptr removes one) and puts the old values back after.
class EnvironmentOverride {
public:
    EnvironmentOverride(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // Copied, since setenv may invalidate getenv's pointer; nullopt keeps unset apart from
            // empty.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    ~EnvironmentOverride() {
        // Backwards, so that a name listed twice ends with its first saved value, the original
        // one.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    static void apply(const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace orvant
