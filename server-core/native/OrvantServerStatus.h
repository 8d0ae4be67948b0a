/*
 * Represents the server's state as a closed set of cases, each a small struct carrying its own
 * payload, held in one std::variant. Values are made through the static factories, since the
 * constructor is private, and read back through value(), is() and as(). Equality is defaulted at
 * each level, so the variant can compare whichever case it holds.
 */
#pragma once

#include "server-core/display/ProvisionedDisplayBackend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace orvant {

// The native server's state as its owner hears it. Equal when case and payloads are equal.
class OrvantServerStatus {
public:
    struct Listening {
        std::uint16_t controlPort;
        std::uint16_t mediaPort;
        friend bool operator==(const Listening&, const Listening&) = default;
    };
    struct Negotiating {
        // Empty when the status carries no client name; text() then prints nil.
        std::optional<std::string> client;
        friend bool operator==(const Negotiating&, const Negotiating&) = default;
    };
    struct Streaming {
        std::string client;
        ProvisionedDisplayBackend backend;
        friend bool operator==(const Streaming&, const Streaming&) = default;
    };
    struct ListenerFailed {
        std::string text;
        friend bool operator==(const ListenerFailed&, const ListenerFailed&) = default;
    };
    struct Failed {
        std::string text;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Stopped {
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    struct Provisioning {
        friend bool operator==(const Provisioning&, const Provisioning&) = default;
    };
    using Value =
        std::variant<Listening, Negotiating, Streaming, ListenerFailed, Failed, Stopped, Provisioning>;

    static OrvantServerStatus listening(std::uint16_t controlPort, std::uint16_t mediaPort) {
        return {Listening{controlPort, mediaPort}};
    }
    static OrvantServerStatus negotiating(std::optional<std::string> client) {
        return {Negotiating{std::move(client)}};
    }
    static OrvantServerStatus streaming(std::string client, ProvisionedDisplayBackend backend) {
        return {Streaming{std::move(client), std::move(backend)}};
    }
    static OrvantServerStatus listenerFailed(std::string text) { return {ListenerFailed{std::move(text)}}; }
    // A session's error; the text is its description followed by " — listener remains active".
    static OrvantServerStatus failed(const std::string& description) {
        // A description of "timeout" is stored as "timeout — listener remains active".
        return {Failed{description + " \u2014 listener remains active"}};
    }
    static OrvantServerStatus stopped() { return {Stopped{}}; }
    static OrvantServerStatus provisioning() { return {Provisioning{}}; }

    const Value& value() const { return value_; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(value_); }
    // Returns null when another case is held. The pointer refers into this status, so it must not
    // outlive it or be used after an assignment to it.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }

    // For logs and test output, e.g. negotiating(client: "Viewer").
    std::string text() const;

    // The case is compared before the payload: Failed and ListenerFailed with the same text are
    // not equal.
    friend bool operator==(const OrvantServerStatus&, const OrvantServerStatus&) = default;

private:
    // Has to stay non-explicit, because the factories return braced values such as {Stopped{}},
    // which an explicit constructor would reject.
    OrvantServerStatus(Value value)
        : value_(std::move(value)) {}

    Value value_;
};

} // namespace orvant
