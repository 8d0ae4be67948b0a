/*
 * Turns a status into one line of text by visiting its variant, with one overload of Text for each
 * case.
 */
#include "server-core/native/OrvantServerStatus.h"

namespace orvant {

namespace {

// std::visit needs an overload for every alternative, so a case added to OrvantServerStatus::Value
// does not compile until it has one here.
struct Text {
    std::string operator()(const OrvantServerStatus::Listening& s) const {
        return "listening(controlPort: " + std::to_string(s.controlPort) +
               ", mediaPort: " + std::to_string(s.mediaPort) + ")";
    }
    std::string operator()(const OrvantServerStatus::Negotiating& s) const {
        // A missing client prints as negotiating(client: nil), without quotes, which keeps it
        // distinct from a client actually named "nil".
        return "negotiating(client: " + (s.client ? "\"" + *s.client + "\"" : std::string("nil")) + ")";
    }
    std::string operator()(const OrvantServerStatus::Streaming& s) const {
        return "streaming(client: \"" + s.client + "\", backend: " + s.backend.text() + ")";
    }
    std::string operator()(const OrvantServerStatus::ListenerFailed& s) const {
        return "listenerFailed(\"" + s.text + "\")";
    }
    std::string operator()(const OrvantServerStatus::Failed& s) const { return "failed(\"" + s.text + "\")"; }
    std::string operator()(const OrvantServerStatus::Stopped&) const { return "stopped"; }
    std::string operator()(const OrvantServerStatus::Provisioning&) const { return "provisioning"; }
};

} // namespace

std::string OrvantServerStatus::text() const {
    return std::visit(Text{}, value_);
}

} // namespace orvant
