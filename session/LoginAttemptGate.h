#pragma once

namespace orvant {

// The host's lock-out around one password try, so that failures anywhere lock every login. Called from
// the handshake's task; implementations answer at once.
class LoginAttemptGate {
public:
    virtual ~LoginAttemptGate() = default;

    // Asked before the password is checked: a locked-out login is refused like a wrong password, unchecked.
    virtual bool isLockedOut() = 0;
    virtual void recordFailure() = 0;
    // The password was right; false when logins are locked after all, and this one must be refused.
    virtual bool recordSuccess() = 0;
};

} // namespace orvant
