/*
 * Isolates settings tests from the machine they run on: the constructor makes a unique temporary
 * folder, then overrides the environment so that XDG_CONFIG_HOME leads there. The destructor
 * deletes the folder with all that a test wrote into it.
 */
#pragma once

#include "platform/system/testing/EnvironmentOverride.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace orvant {

// Every test starts without edition variables and with a config folder of its own, empty.
class CleanEditionEnvironment : public ::testing::Test {
protected:
    CleanEditionEnvironment()
        : config_(makeConfigFolder())
        , environment_({{"OV_DEV_MODE", nullptr},
                        {"OV_PORT_OFFSET", nullptr},
                        {"OV_GLOBAL_SITE_URL", nullptr},
                        {"OV_GLOBAL_SUPPORT_ADDRESS", nullptr},
                        {"OV_GLOBAL_RENDEZVOUS_URL", nullptr},
                        {"OV_RU_SITE_URL", nullptr},
                        {"OV_RU_SUPPORT_ADDRESS", nullptr},
                        {"OV_RU_RENDEZVOUS_URL", nullptr},
                        {"OV_RELAY_PROOF_LABEL", nullptr},
                        {"OV_RELAY_CA_FILE", nullptr},
                        {"XDG_CONFIG_HOME", config_.c_str()}}) {}
    ~CleanEditionEnvironment() override { std::filesystem::remove_all(config_); }

    const std::filesystem::path& configFolder() const { return config_; }

private:
    static std::string makeConfigFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvant-edition-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the returned pattern is the name of
        // the folder it made.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error("mkdtemp",
                                                    std::error_code(errno, std::generic_category()));
        }
        return pattern;
    }

    // Must stay declared before environment_: members are initialised in this order, and the
    // override reads config_.c_str().
    std::filesystem::path config_;
    EnvironmentOverride environment_;
};

} // namespace orvant
