#pragma once

#include <ostream>

namespace orvant {

// The answer to a login check.
class PasswordVerificationResult {
public:
    enum class Case { invalidPassword, lockedOut, success };

    // Refused; this many more failures are allowed before the lock-out (2 or 1).
    static PasswordVerificationResult invalidPassword(int remainingAttempts) {
        return PasswordVerificationResult(Case::invalidPassword, remainingAttempts);
    }
    // Refused because logins are locked; whole seconds left, at least 1.
    static PasswordVerificationResult lockedOut(int remainingSeconds) {
        return PasswordVerificationResult(Case::lockedOut, remainingSeconds);
    }
    static PasswordVerificationResult success() { return PasswordVerificationResult(Case::success, 0); }

    Case resultCase() const { return case_; }
    bool isSuccess() const { return case_ == Case::success; }
    // For invalidPassword.
    int remainingAttempts() const { return case_ == Case::invalidPassword ? value_ : 0; }
    // For lockedOut.
    int remainingSeconds() const { return case_ == Case::lockedOut ? value_ : 0; }

    friend bool operator==(const PasswordVerificationResult&, const PasswordVerificationResult&) = default;
    friend std::ostream& operator<<(std::ostream& out, const PasswordVerificationResult& result) {
        switch (result.case_) {
        case Case::invalidPassword:
            return out << "invalidPassword(" << result.value_ << ")";
        case Case::lockedOut:
            return out << "lockedOut(" << result.value_ << ")";
        case Case::success:
            return out << "success";
        }
        return out;
    }

private:
    PasswordVerificationResult(Case resultCase, int value)
        : case_(resultCase)
        , value_(value) {}

    Case case_;
    int value_;
};

} // namespace orvant
