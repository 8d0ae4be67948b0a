#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant::system {

enum class ChildProcessErrorCase { startFailed };

// A child program could not be started; the text is the system's reason.
class ChildProcessError : public OrvantError<ChildProcessError, ChildProcessErrorCase> {
public:
    static ChildProcessError startFailed(const std::string& reason) {
        return ChildProcessError(Case::startFailed, reason);
    }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant::system
