/*
 * Converts a host's self-description to and from JSON, and supplies a fallback description and the
 * current account's name. Decoding parses without exceptions and runs one Reader over the object:
 * each read stores a value or records a failure, and one check after the last read decides whether
 * the filled struct is handed out. Encoding writes an optional member only when it holds a value,
 * which matches the decoder's rule that such a key may be missing.
 */
#include "web-bridge/lan/ServerProbeMetadata.h"

#include "protocol/JSONText.h"

#include <cstdlib>
#include <limits.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>

namespace orvant {

namespace {

using Json = nlohmann::json;

// Members with the wrong type, or ports out of range, make the whole object unreadable.
class Reader {
public:
    explicit Reader(const Json& object)
        : object_(object) {}

    // A failure sticks, since nothing sets the flag back to true. The caller can therefore run all
    // its reads and test once at the end, but must not use the outputs when this is false.
    bool ok() const { return ok_; }

    void text(const char* key, std::string& out) { readRequired(key, out, &Json::is_string); }
    void text(const char* key, std::optional<std::string>& out) { readOptional(key, out, &Json::is_string); }
    void flag(const char* key, bool& out) { readRequired(key, out, &Json::is_boolean); }
    void flag(const char* key, std::optional<bool>& out) { readOptional(key, out, &Json::is_boolean); }

    // A missing port leaves `out` as it was and a bad one stores 0; both also clear ok_, so that 0
    // cannot pass for a port that was read.
    void port(const char* key, std::uint16_t& out) {
        if (const Json* value = member(key, true))
            out = portValue(*value).value_or(0);
    }
    // A missing or null port leaves `out` empty and the object readable, while a present but bad
    // one such as -1 or "80" fails the whole object.
    void port(const char* key, std::optional<std::uint16_t>& out) {
        out.reset();
        if (const Json* value = member(key, false))
            out = portValue(*value);
    }

    // An empty array is valid and gives an empty list. One entry that is not a string fails the
    // object and leaves the strings before it in `out`.
    void texts(const char* key, std::vector<std::string>& out) {
        const Json* value = member(key, true);
        if (!value)
            return;
        out.clear();
        if (!value->is_array()) {
            ok_ = false;
            return;
        }
        for (const Json& entry : *value) {
            if (!entry.is_string()) {
                ok_ = false;
                return;
            }
            out.push_back(entry.get<std::string>());
        }
    }

private:
    using TypeTest = bool (Json::*)() const noexcept;

    // Null counts as missing, which fails the object only for a required key. The pointer refers
    // into object_ and lives no longer than that JSON value.
    const Json* member(const char* key, bool required) {
        auto found = object_.find(key);
        if (found == object_.end() || found->is_null()) {
            if (required)
                ok_ = false;
            return nullptr;
        }
        return &*found;
    }

    template <class T> void readRequired(const char* key, T& out, TypeTest hasType) {
        if (const Json* value = typed(key, true, hasType))
            out = value->get<T>();
    }

    template <class T> void readOptional(const char* key, std::optional<T>& out, TypeTest hasType) {
        // Clearing first removes any default. macUsername starts out as the local account's name,
        // so without this a reply lacking the key would seem to carry this machine's user.
        out.reset();
        if (const Json* value = typed(key, false, hasType))
            out = value->get<T>();
    }

    // The member when it is there with the right type; a wrong type makes the object unreadable.
    const Json* typed(const char* key, bool required, TypeTest hasType) {
        const Json* value = member(key, required);
        if (value && !(value->*hasType)()) {
            ok_ = false;
            return nullptr;
        }
        return value;
    }

    // The parser reads every non-negative integer as unsigned.
    std::optional<std::uint16_t> portValue(const Json& value) {
        // The range is tested on the 64-bit value before narrowing, because 65536 would otherwise
        // wrap to 0. 65535 passes; 65536, -1, 80.0 and "80" fail.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 65535)
            return static_cast<std::uint16_t>(value.get<std::uint64_t>());
        ok_ = false;
        return std::nullopt;
    }

    // Only a reference is held, so the JSON value must outlive the reader.
    const Json& object_;
    bool ok_ = true;
};

} // namespace

std::string ServerProbeMetadata::encodeJSON() const {
    // These ten are written even when empty or zero, because decode() refuses an object that lacks
    // one of them.
    Json object = {
        {"service", service},       {"serverName", serverName}, {"serverUUID", serverUUID},
        {"bonjourHost", bonjourHost}, {"localIPs", localIPs},   {"httpPort", httpPort},
        {"tcpPort", tcpPort},       {"vncAvailable", vncAvailable}, {"version", version},
        {"status", status},
    };
    if (httpsPort)
        object["httpsPort"] = *httpsPort;
    if (vncPort)
        object["vncPort"] = *vncPort;
    if (deviceID)
        object["deviceID"] = *deviceID;
    if (macUsername)
        object["macUsername"] = *macUsername;
    if (supportsAuthRestart)
        object["supportsAuthRestart"] = *supportsAuthRestart;
    if (relayConfigured)
        object["relayConfigured"] = *relayConfigured;
    return jsonText(object);
}

std::optional<ServerProbeMetadata> ServerProbeMetadata::decode(std::string_view json) {
    // The last argument turns a syntax error into a discarded value instead of an exception.
    const Json object = Json::parse(json, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return std::nullopt;
    ServerProbeMetadata metadata;
    Reader reader(object);
    // Only the JSON type is checked here; comparing the text with serviceName is up to the caller.
    reader.text("service", metadata.service);
    reader.text("serverName", metadata.serverName);
    reader.text("serverUUID", metadata.serverUUID);
    reader.text("bonjourHost", metadata.bonjourHost);
    reader.texts("localIPs", metadata.localIPs);
    reader.port("httpPort", metadata.httpPort);
    reader.port("httpsPort", metadata.httpsPort);
    reader.port("tcpPort", metadata.tcpPort);
    reader.port("vncPort", metadata.vncPort);
    reader.flag("vncAvailable", metadata.vncAvailable);
    reader.text("version", metadata.version);
    reader.text("status", metadata.status);
    reader.text("deviceID", metadata.deviceID);
    reader.text("macUsername", metadata.macUsername);
    reader.flag("supportsAuthRestart", metadata.supportsAuthRestart);
    reader.flag("relayConfigured", metadata.relayConfigured);
    if (!reader.ok())
        return std::nullopt;
    return metadata;
}

ServerProbeMetadata ServerProbeMetadata::defaultValue(std::uint16_t httpPort) {
    ServerProbeMetadata metadata;
    // gethostname may cut a long name without ending it. The array is zero-filled and its last
    // byte is withheld from the call, so the text is terminated either way.
    char name[HOST_NAME_MAX + 1] = {};
    metadata.serverName = gethostname(name, sizeof(name) - 1) == 0 && name[0] ? name : "PC";
    metadata.serverUUID = "default";
    metadata.bonjourHost = "localhost";
    metadata.httpPort = httpPort;
    metadata.httpsPort = 49383;
    metadata.tcpPort = 49370;
    metadata.vncPort = 5900;
    metadata.vncAvailable = true;
    return metadata;
}

std::optional<std::string> ServerProbeMetadata::currentUserName() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // The strings of `entry` live in `buffer`, so the name is copied before returning. A record
    // too large for the buffer gives an error code, and an unknown user gives success with `found`
    // null; both fall through to USER.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name &&
        found->pw_name[0])
        return std::string(found->pw_name);
    if (const char* user = std::getenv("USER"); user && user[0])
        return std::string(user);
    return std::nullopt;
}

} // namespace orvant
