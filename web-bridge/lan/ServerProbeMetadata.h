#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// A host's self-description, served by the probe route, written into the browser page and read back from
// other hosts by the LAN scan. Each JSON key is the member's name; an absent optional is left out.
struct ServerProbeMetadata {
    // What `service` holds for a host of this system; readers accept nothing else.
    static constexpr std::string_view serviceName = "OrvantServer";

    std::string service{serviceName};
    std::string serverName;
    std::string serverUUID;
    std::string bonjourHost;
    std::vector<std::string> localIPs;
    std::uint16_t httpPort = 0;
    std::optional<std::uint16_t> httpsPort;
    std::uint16_t tcpPort = 0;
    std::optional<std::uint16_t> vncPort;
    bool vncAvailable = false;
    std::string version = "1.0";
    std::string status = "ready";
    std::optional<std::string> deviceID;
    std::optional<std::string> macUsername = currentUserName();
    std::optional<bool> supportsAuthRestart;
    // False when no relay node is configured for this host, so connection by its device ID cannot work.
    std::optional<bool> relayConfigured;

    // Compact JSON with every "/" written "\/", so no value can end a script element. Throws
    // nlohmann::json::exception when a text is not valid UTF-8.
    std::string encodeJSON() const;
    // None unless the ten members always written are there with their types (ports 0 to 65535); the
    // optional ones may be missing or null, unknown keys are ignored.
    static std::optional<ServerProbeMetadata> decode(std::string_view json);

    // What a server without a metadata provider describes itself as, on `httpPort`.
    static ServerProbeMetadata defaultValue(std::uint16_t httpPort);

    // The short name of the account the program runs under; none when it has none.
    static std::optional<std::string> currentUserName();

    friend bool operator==(const ServerProbeMetadata&, const ServerProbeMetadata&) = default;
};

// Called anew for every use, from any thread.
using ServerProbeMetadataProvider = std::function<ServerProbeMetadata()>;

} // namespace orvant
