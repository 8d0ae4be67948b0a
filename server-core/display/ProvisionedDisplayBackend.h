#pragma once

#include <string>

namespace orvant {

// Which display a session captures: the physical one (and why), or a virtual one made for the viewer.
class ProvisionedDisplayBackend {
public:
    enum class Kind { physicalFallback, virtualClientNative };

    static ProvisionedDisplayBackend physicalFallback(std::string reason) {
        return ProvisionedDisplayBackend(Kind::physicalFallback, std::move(reason));
    }
    static ProvisionedDisplayBackend virtualClientNative() {
        return ProvisionedDisplayBackend(Kind::virtualClientNative, {});
    }

    Kind kind() const { return kind_; }
    // Why the physical display is captured; empty for a virtual display.
    const std::string& reason() const { return reason_; }

    // The status line's form: `virtualClientNative`, or `physicalFallback(reason: "...")`.
    std::string text() const;

    friend bool operator==(const ProvisionedDisplayBackend&, const ProvisionedDisplayBackend&) = default;

private:
    ProvisionedDisplayBackend(Kind kind, std::string reason)
        : kind_(kind)
        , reason_(std::move(reason)) {}

    Kind kind_;
    std::string reason_;
};

} // namespace orvant
