/*
 * Parses a probe answer into optional members and fails as a whole as soon as one listed key holds
 * an unusable value. The readers return true for an absent or null key and leave the output empty,
 * so a missing member is told apart from a bad one. Keys that are not listed are ignored.
 */
#include "transport/ServerProbeResponse.h"

#include <nlohmann/json.hpp>

namespace orvant {

namespace {

using Json = nlohmann::json;

// False when the member is present with a value that is neither null nor text.
bool readText(const Json& object, const char* key, std::optional<std::string>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    out = found->get<std::string>();
    return true;
}

bool readPort(const Json& object, const char* key, std::optional<std::uint16_t>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    // The parser stores -1 as signed and 80.0 as floating point, so both are refused; 0 and 65535
    // pass, 65536 does not.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > 65535)
            return false;
        out = static_cast<std::uint16_t>(value);
        return true;
    }
    return false;
}

} // namespace

std::optional<ServerProbeResponse> ServerProbeResponse::decode(std::string_view body) {
    // With exceptions switched off, malformed text gives a discarded value instead of a throw.
    const Json object = Json::parse(body, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    ServerProbeResponse response;
    if (!readText(object, "service", response.service) ||
        !readText(object, "serverName", response.serverName) ||
        !readPort(object, "tcpPort", response.tcpPort) || !readPort(object, "httpPort", response.httpPort))
        return std::nullopt;
    return response;
}

} // namespace orvant
