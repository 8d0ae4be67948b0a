#pragma once

#include "protocol/ControlMessageType.h"

#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// Failures of the native session handshake, shared by the host and the viewer side; what() is the fixed
// description.
class HandshakeError : public std::exception {
public:
    enum class Case {
        unexpectedMessage,
        nonEmptySessionAccept,
        authenticationRejected,
        offerDoesNotMatchCapabilities,
        weakKeyDerivation,
    };

    // A frame of type code `received` where `expected` was awaited.
    static HandshakeError unexpectedMessage(ControlMessageType expected, std::uint16_t received);
    static HandshakeError nonEmptySessionAccept();
    static HandshakeError authenticationRejected();
    static HandshakeError offerDoesNotMatchCapabilities();
    // The host asked for fewer PBKDF2 iterations than a viewer accepts: a proof that cheap could be
    // brute-forced offline by whoever captured it.
    static HandshakeError weakKeyDerivation(std::uint32_t iterations, std::uint32_t minimum);

    Case errorCase() const noexcept { return case_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Every payload shows in the description.
    friend bool operator==(const HandshakeError& a, const HandshakeError& b) {
        return a.case_ == b.case_ && a.description_ == b.description_;
    }

private:
    HandshakeError(Case errorCase, std::string description)
        : case_(errorCase)
        , description_(std::move(description)) {}

    Case case_;
    std::string description_;
};

// The case name of a message type, as the handshake's errors print it.
const char* caseName(ControlMessageType type);

} // namespace orvant
