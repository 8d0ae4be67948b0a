/*
 * Pins down the JSON form of the server's probe record and of the LAN peer list by encoding,
 * parsing and decoding sample values. Most probe tests start from minimal(), which leaves the
 * optional members unset, then fill in more members or edit the encoded text. The raw text is
 * searched where escaping or spacing matters, because parsing would hide both. Decoding is judged
 * by whether it yields a value and whether that value equals the one encoded.
 */
#include "web-bridge/lan/DiscoveredLanPeer.h"
#include "web-bridge/lan/ServerProbeMetadata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvant {
namespace {

// Builds a record that encodes to the ten required keys and nothing more. The service, version and
// status members keep their defaults. The user name is reset explicitly, so the key count does not
// depend on what a new record holds there.
ServerProbeMetadata minimal() {
    ServerProbeMetadata metadata;
    metadata.serverName = "Studio";
    metadata.serverUUID = "5F1E0B2C-0000-4000-8000-000000000001";
    metadata.bonjourHost = "studio.local";
    metadata.localIPs = {"192.168.1.20"};
    metadata.httpPort = 49380;
    metadata.tcpPort = 49370;
    metadata.vncAvailable = false;
    metadata.macUsername.reset();
    return metadata;
}

TEST(ServerProbeMetadata, WritesTheTenKeysAlwaysPresentAndEscapesEverySlash) {
    ServerProbeMetadata metadata = minimal();
    metadata.serverName = "</script>";
    const std::string json = metadata.encodeJSON();
    const nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed.size(), 10u);
    for (const char* key : {"service", "serverName", "serverUUID", "bonjourHost", "localIPs", "httpPort", "tcpPort",
                            "vncAvailable", "version", "status"})
        EXPECT_TRUE(parsed.contains(key)) << key;
    // This looks at the raw text because the parser turns the escaped slash back into a plain one.
    EXPECT_NE(json.find(R"("serverName":"<\/script>")"), std::string::npos) << json;
    EXPECT_EQ(json.find("</"), std::string::npos);
    // The sample values hold no spaces, so a space here could only come from the JSON layout.
    EXPECT_EQ(json.find(' '), std::string::npos);
    EXPECT_EQ(parsed["service"], "OrvantServer");
    EXPECT_EQ(parsed["version"], "1.0");

    // Six optional members are added to the ten required ones, which gives the 16 keys expected
    // below. A member set to false counts as present: relayConfigured is still written.
    ServerProbeMetadata full = minimal();
    full.httpsPort = 49383;
    full.vncPort = 5900;
    full.deviceID = "123 456 789";
    full.macUsername = "ann";
    full.supportsAuthRestart = true;
    full.relayConfigured = false;
    EXPECT_EQ(nlohmann::json::parse(full.encodeJSON()).size(), 16u);
    // A failed decode gives an empty optional, which never equals a record, so this checks
    // readability and content together.
    EXPECT_EQ(ServerProbeMetadata::decode(full.encodeJSON()), full);
    EXPECT_EQ(ServerProbeMetadata::decode(minimal().encodeJSON()), minimal());
}

TEST(ServerProbeMetadata, ReadsOnlyObjectsWithTheRequiredMembersOfTheirTypes) {
    const std::string base = minimal().encodeJSON();
    // Parses the base text anew on each call, so an edit made for one case cannot leak into the
    // next.
    auto edited = [&base](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json object = nlohmann::json::parse(base);
        edit(object);
        return object.dump();
    };
    struct Case {
        const char* name;
        std::string json;
        bool readable;
    };
    // Each case departs from a readable record in one respect. Null is accepted for an optional
    // member but not for a required one, and unknown keys are ignored. An optional member of the
    // wrong type or range still rejects the whole record. Ports must fit 16 bits, so 65536 is one
    // too many.
    const Case cases[] = {
        {"nulls for the optional members",
         edited([](nlohmann::json& o) {
             o["deviceID"] = nullptr;
             o["httpsPort"] = nullptr;
             o["supportsAuthRestart"] = nullptr;
         }),
         true},
        {"an extra key", edited([](nlohmann::json& o) { o["extra"] = {1, 2}; }), true},
        {"no vncAvailable", edited([](nlohmann::json& o) { o.erase("vncAvailable"); }), false},
        {"no tcpPort", edited([](nlohmann::json& o) { o.erase("tcpPort"); }), false},
        {"a null required member", edited([](nlohmann::json& o) { o["status"] = nullptr; }), false},
        {"a port too large", edited([](nlohmann::json& o) { o["httpPort"] = 65536; }), false},
        {"a negative port", edited([](nlohmann::json& o) { o["vncPort"] = -1; }), false},
        {"a text port", edited([](nlohmann::json& o) { o["httpsPort"] = "443"; }), false},
        {"an address that is no text", edited([](nlohmann::json& o) { o["localIPs"] = {1}; }), false},
        {"not an object", "[1]", false},
        {"not JSON", "{", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerProbeMetadata::decode(c.json).has_value(), c.readable) << c.name;
    // Null reads the same as a missing key: the record decodes and the member stays empty.
    EXPECT_FALSE(ServerProbeMetadata::decode(edited([](nlohmann::json& o) { o["deviceID"] = nullptr; }))->deviceID);
}

TEST(ServerProbeMetadata, DefaultDescribesThisHostOnTheAnsweringPort) {
    // The argument goes to the plain HTTP port alone; the other ports keep their fixed defaults.
    ServerProbeMetadata metadata = ServerProbeMetadata::defaultValue(8080);
    EXPECT_EQ(metadata.service, "OrvantServer");
    EXPECT_FALSE(metadata.serverName.empty());
    EXPECT_EQ(metadata.serverUUID, "default");
    EXPECT_EQ(metadata.bonjourHost, "localhost");
    EXPECT_TRUE(metadata.localIPs.empty());
    EXPECT_EQ(metadata.httpPort, 8080);
    EXPECT_EQ(metadata.httpsPort, 49383);
    EXPECT_EQ(metadata.tcpPort, 49370);
    EXPECT_EQ(metadata.vncPort, 5900);
    EXPECT_TRUE(metadata.vncAvailable);
    EXPECT_EQ(metadata.status, "ready");
    EXPECT_FALSE(metadata.deviceID);
    // The name depends on the account running the test, so it is compared with the same lookup
    // rather than with a literal.
    EXPECT_EQ(metadata.macUsername, ServerProbeMetadata::currentUserName());
    EXPECT_FALSE(metadata.supportsAuthRestart);
}

TEST(DiscoveredLanPeer, ListsRoundTripAndLeaveAbsentOptionalsOut) {
    // The first peer fills all ten members. The second leaves two optionals empty, so its object
    // has 10 - 2 = 8 keys; its empty address list is still written.
    std::vector<DiscoveredLanPeer> peers = {
        {"Self", "A", "192.168.1.20", 49383, 49380, 49383, "self.local", {"192.168.1.20"}, 1, true},
        {"Other", "B", "192.168.1.30", 49393, 49390, std::nullopt, "other.local", {}, std::nullopt, false},
    };
    const std::string json = DiscoveredLanPeer::encodeList(peers);
    EXPECT_EQ(nlohmann::json::parse(json)[1].size(), 8u);
    EXPECT_EQ(DiscoveredLanPeer::decodeList(json), peers);
    // One entry without its required members makes the whole list unreadable instead of being
    // dropped from it.
    EXPECT_FALSE(DiscoveredLanPeer::decodeList(R"([{"serverName":"x"}])"));
}

} // namespace
} // namespace orvant
