/*
 * Pairs the outcome of a grant check with two strings that only valid() fills. Callers build
 * results through the named factories, since the constructor is private, and then read the case
 * before using the IDs.
 */
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace orvant {

// The outcome of checking a session grant; `valid` carries the grant's ID and device ID.
class GrantVerificationResult {
public:
    enum class Case { valid, expired, invalidSignature, alreadyUsed, malformed };

    static GrantVerificationResult valid(std::string grantID, std::string deviceID) {
        return GrantVerificationResult(Case::valid, std::move(grantID), std::move(deviceID));
    }
    static GrantVerificationResult expired() { return GrantVerificationResult(Case::expired); }
    static GrantVerificationResult invalidSignature() {
        return GrantVerificationResult(Case::invalidSignature);
    }
    static GrantVerificationResult alreadyUsed() { return GrantVerificationResult(Case::alreadyUsed); }
    static GrantVerificationResult malformed() { return GrantVerificationResult(Case::malformed); }

    Case resultCase() const { return case_; }
    bool isValid() const { return case_ == Case::valid; }
    // Empty unless valid.
    const std::string& grantID() const { return grantID_; }
    // Like the grant ID, empty unless valid. Test isValid() rather than emptiness, because valid()
    // accepts empty strings too.
    const std::string& deviceID() const { return deviceID_; }

    // Compares the case and both strings: two expired results are equal, two valid ones only when
    // they name the same grant and device.
    friend bool operator==(const GrantVerificationResult&, const GrantVerificationResult&) = default;
    friend std::ostream& operator<<(std::ostream& out, const GrantVerificationResult& result);

private:
    // The defaults let the failing factories pass a case alone.
    explicit GrantVerificationResult(Case resultCase, std::string grantID = {}, std::string deviceID = {})
        : case_(resultCase)
        , grantID_(std::move(grantID))
        , deviceID_(std::move(deviceID)) {}

    Case case_;
    std::string grantID_;
    std::string deviceID_;
};

} // namespace orvant
