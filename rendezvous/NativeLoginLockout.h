#pragma once

#include "rendezvous/PasswordAuthStore.h"
#include "session/LoginAttemptGate.h"

namespace orvant {

// The native viewer's logins in the host's one lock-out: a native failure counts like a browser's, a
// success clears the count, and while logins are locked a native login is refused like a wrong password.
// The native server is given it (the process's: the password manager's store) by its owner.
class NativeLoginLockout final : public LoginAttemptGate {
public:
    explicit NativeLoginLockout(PasswordAuthStore& store)
        : store_(store) {}

    bool isLockedOut() override { return store_.nativeLoginLockout().has_value(); }
    void recordFailure() override { store_.recordNativeLoginFailure(); }
    bool recordSuccess() override { return store_.recordNativeLoginSuccess().isSuccess(); }

private:
    PasswordAuthStore& store_;
};

} // namespace orvant
