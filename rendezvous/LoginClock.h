#pragma once

#include "platform/runtime/Clock.h"

#include <filesystem>
#include <memory>

namespace orvant {

// The clock of the logins' lock-out and grace periods. Normally the system's clock. Test setting: with
// OV_TEST_LOGIN_CLOCK_FILE naming a file in the host's environment (read once, at first use), its calendar
// moved ahead by the whole seconds that file holds, read again at every reading, so an end-to-end test ends
// a lock-out by writing the file instead of waiting for it. The file must be the user's own and readable by
// nobody else; otherwise, or while it is missing or holds no whole number, the calendar is not moved.
// Monotonic time and sleeps are never moved.
class LoginClock {
public:
    static std::shared_ptr<const runtime::Clock> shared();

    // `base` with its calendar moved ahead by what `offsetFile` holds, as above.
    static std::shared_ptr<const runtime::Clock> shiftedBy(std::filesystem::path offsetFile,
                                                            std::shared_ptr<runtime::Clock> base);
};

} // namespace orvant
