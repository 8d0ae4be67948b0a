/*
 * Asks systemd's login library which session the calling process is in; any failed query reads as
 * not remote.
 */
#include "platform/power/LoginSession.h"

#include <systemd/sd-login.h>

#include <cstdlib>

namespace orvant::power {

bool isRemoteLoginSession() {
    char* session = nullptr;
    if (sd_pid_get_session(0, &session) < 0 || !session) {
        return false;
    }
    bool remote = sd_session_is_remote(session) > 0;
    std::free(session);
    return remote;
}

} // namespace orvant::power
