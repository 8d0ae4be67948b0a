/*
 * Feeds arbitrary bytes to the probe answer decoder and the DNS-SD name unescaper and checks
 * properties that must hold whatever the input. Both targets report a broken property through
 * require().
 */
#include "transport/fuzz/FuzzTargets.h"

#include "transport/DnsSdNameUnescaper.h"
#include "transport/ServerProbeResponse.h"

#include <nlohmann/json.hpp>
#include <string>

namespace orvant::fuzz {

namespace {

// Leaves an absent member out of the object, which decode() reads back as absent.
template <class T> void putMember(nlohmann::json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

void probeResponse(ByteView input) {
    const std::string_view body(reinterpret_cast<const char*>(input.data()), input.size());
    const std::optional<ServerProbeResponse> response = ServerProbeResponse::decode(body);
    // Refused input is a valid outcome; only accepted input has to survive the round trip.
    if (!response) {
        return;
    }
    nlohmann::json written = nlohmann::json::object();
    putMember(written, "service", response->service);
    putMember(written, "serverName", response->serverName);
    putMember(written, "tcpPort", response->tcpPort);
    putMember(written, "httpPort", response->httpPort);
    const std::optional<ServerProbeResponse> again = ServerProbeResponse::decode(written.dump());
    // Compares the decoded members rather than the text, since spacing, key order and unlisted
    // keys of the input are lost in writing.
    require(again && again->service == response->service && again->serverName == response->serverName &&
                again->tcpPort == response->tcpPort && again->httpPort == response->httpPort,
            "a decoded probe answer reads differently when written again");
}

void bonjourName(ByteView input) {
    const std::string name(input.begin(), input.end());
    const std::string unescaped = DnsSdNameUnescaper::unescape(name);
    require(unescaped.size() <= name.size(), "unescaping lengthened a name");
    // Without a backslash the name must come back byte for byte; with one, only the length is
    // checked.
    require(name.find('\\') != std::string::npos || unescaped == name, "a name without escapes changed");
}

} // namespace orvant::fuzz
