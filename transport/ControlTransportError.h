#pragma once

#include <exception>
#include <string>

namespace orvant {

// The one error of both native channels and their listeners; what() is the fixed description.
class ControlTransportError : public std::exception {
public:
    enum class Case {
        connectionFailed,
        framingFailed,
        receiveBufferOverflow,
        connectionClosed,
        unresolvedRemoteEndpoint
    };

    static ControlTransportError connectionFailed(std::string text);
    static ControlTransportError framingFailed(std::string text);
    // `channel` is "control" or "media".
    static ControlTransportError receiveBufferOverflow(std::string channel);
    static ControlTransportError connectionClosed();
    static ControlTransportError unresolvedRemoteEndpoint();

    Case errorCase() const noexcept { return case_; }
    // The text or channel word the case carries; empty for the cases without one.
    const std::string& payload() const noexcept { return payload_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ControlTransportError& a, const ControlTransportError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    ControlTransportError(Case errorCase, std::string payload, std::string description);

    Case case_;
    std::string payload_;
    std::string description_;
};

} // namespace orvant
