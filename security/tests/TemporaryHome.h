#pragma once

#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/system/testing/TemporaryFolder.h"

#include <filesystem>

namespace orvant::testing {

// Points HOME at a fresh folder (and clears XDG_DATA_HOME) for the lifetime of the object.
class TemporaryHome {
public:
    TemporaryHome()
        : environment_({{"HOME", folder_.path().c_str()}, {"XDG_DATA_HOME", nullptr}}) {}

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
    EnvironmentOverride environment_;
};

} // namespace orvant::testing
