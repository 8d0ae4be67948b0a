/*
 * Feeds fuzzer bytes to the grant, connection-token, device-ID, unattended-password and
 * relay-client code and checks with `require` that stated properties hold. Clocks are fixed at
 * fuzzedNow and the grant key is a constant, so a verdict does not depend on when a run happens.
 * Where random input would hardly get past a signature or scrambling, the first byte's parity
 * selects a form that builds the outer layer itself. relayMessages drives a whole client over fake
 * sockets, with SessionLedger judging its callbacks.
 */
#include "rendezvous/fuzz/FuzzTargets.h"

#include "platform/network/testing/FakeWebSocketClientSession.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "protocol/UTF8.h"
#include "rendezvous/ConnectionToken.h"
#include "rendezvous/DeviceID.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/RelayTaskLifecycle.h"
#include "rendezvous/RendezvousClient.h"
#include "rendezvous/SessionGrantManager.h"
#include "rendezvous/UnattendedPasswordStore.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"
#include "security/WhiteSpace.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace orvant::fuzz {

namespace {

// Grants expire after this; the fuzzer may write any "exp".
constexpr runtime::Clock::WallTime fuzzedNow{std::chrono::seconds(1'800'000'000)};

// The bytes not listed are zero. sessionGrant both signs with this key and gives it to the
// manager, which is what lets form 1 pass the MAC.
constexpr SessionGrantManager::Key key{1, 2, 3, 4, 5, 6, 7, 8};

std::string text(ByteView bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The cast matters: a negative char passed to isalnum is undefined behaviour. An empty string
// counts as alphanumeric.
bool isAlphanumeric(const std::string& value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The host key of every run, in a folder of the process's own that goes with it.
class IdentityFolder {
public:
    IdentityFolder() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        // The identity is an optional because it can be built only once the folder exists.
        char pattern[] = "/tmp/orvant-relay-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("no folder for the host key");
        folder_ = pattern;
        identity_.emplace("relay-fuzz", folder_);
    }
    ~IdentityFolder() {
        // The error code keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    HostIdentityManager& identity() { return *identity_; }

private:
    std::filesystem::path folder_;
    std::optional<HostIdentityManager> identity_;
};

// What the relay client told its owner, checked as it comes.
struct SessionLedger {
    // `live` shrinks when a session ends while `announced` only grows. That tells an end for an
    // unknown session from a second end for a known one, and lets an ID be announced again after
    // its session has ended.
    std::set<std::string> live;
    std::set<std::string> announced;

    void connected(const std::string& id) {
        require(RelayTaskLifecycle::isValidSessionID(id), "an invalid session ID was announced");
        require(!live.contains(id), "a live session was announced again");
        live.insert(id);
        announced.insert(id);
    }
    void received(const std::string& id) {
        require(live.contains(id), "a message reached a session that is not live");
    }
    void ended(const std::string& id) {
        require(announced.contains(id), "an end was reported for a session never announced");
        require(live.erase(id) == 1, "a session's end was reported twice");
    }
};

} // namespace

void relayMessages(ByteView input) {
    // Static, so the folder and host key are made once per process and not for each input.
    static IdentityFolder keys;
    const URL node{"wss://relay-a.orvant.example/ws"};
    runtime::testing::ManualContext context;
    runtime::testing::FakeClock clock(fuzzedNow);
    auto sockets = std::make_shared<orvant::testing::FakeWebSocketClientSession>(context.executor());
    RendezvousClient::Environment environment;
    environment.sockets = sockets;
    environment.clock = &clock;
    environment.executor = context.executor();
    environment.nodes = {node};
    environment.ownNode = node;
    environment.identity = &keys.identity();
    std::shared_ptr<RendezvousClient> client = RendezvousClient::create(std::move(environment));
    SessionLedger ledger;
    RendezvousClient::Callbacks callbacks;
    callbacks.onIncomingConnect = [&ledger](const std::string& id, const std::string&) {
        ledger.connected(id);
    };
    callbacks.onSessionText = [&ledger](const std::string&, const std::string& id) {
        ledger.received(id);
        return RelayDelivery::accepted;
    };
    callbacks.onSessionBinary = [&ledger](Bytes, const std::string& id) {
        ledger.received(id);
        return RelayDelivery::accepted;
    };
    callbacks.onSessionEnd = [&ledger](const std::string& id) {
        ledger.ended(id);
    };
    client->setCallbacks(std::move(callbacks));
    client->startHost(DeviceID::current());
    context.settle();
    // Looked up once, after startHost has settled; all the lines below go to this same task.
    const std::shared_ptr<orvant::testing::FakeWebSocketTask> link = sockets->latestFor(node.host());
    require(link != nullptr, "no host link was opened");
    const std::string all = text(input);
    // The bound is `<=`, so empty input still delivers one empty text, and a final line break adds
    // one. For "a\n#b" the link gets the text "a", then the binary message "b".
    for (std::size_t at = 0; at <= all.size();) {
        const std::size_t end = std::min(all.find('\n', at), all.size());
        const std::string line = all.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("#"))
            link->deliver(Bytes(line.begin() + 1, line.end()));
        else
            link->deliver(line);
        // Runs the work a message caused before the next arrives, so the ledger sees the callbacks
        // in message order.
        context.settle();
    }
    client->disconnect();
    context.settle();
    require(ledger.live.empty(), "a session outlived the client's disconnect");
    // The callbacks refer to `ledger`, which is declared after `client` and would be destroyed
    // before it. Releasing the client here lets its last work run while the ledger still exists.
    client.reset();
    context.settle();
}

void sessionGrant(ByteView input) {
    if (input.empty()) {
        return;
    }
    const std::string body = text(input.subspan(1));
    std::string token = body;
    // Traced with first byte 1 and the text {"exp":1900000000,"gid":"a","id":"294414422"}: the
    // signature holds, the expiry is later than 1800000000, and the first check is valid. As
    // "single" is missing, the second gives alreadyUsed; with "single":false both are valid.
    if (input[0] % 2 == 1) {
        token = "grant_" + base64::encodeURL(asBytes(body)) + "." +
                base64::encodeURL(crypto::hmacSha256(key, asBytes(body)));
    }
    const auto clock = std::make_shared<runtime::testing::FakeClock>(fuzzedNow);
    SessionGrantManager grants(key, clock);
    const GrantVerificationResult first = grants.verifyGrant(token, "294414422");
    if (first.isValid()) {
        require(first.deviceID() == "294414422", "a grant valid for another device ID");
        const GrantVerificationResult second = grants.verifyGrant(token, "294414422");
        // The clock does not move between the checks, so expiry cannot be the second verdict.
        require(second.isValid() || second == GrantVerificationResult::alreadyUsed(),
                "a valid grant changed its verdict on the second check");
    }
    SessionGrantManager otherKey(SessionGrantManager::Key{9}, clock);
    require(!otherKey.verifyGrant(token, "294414422").isValid(), "a grant passed under another key");
}

void connectionToken(ByteView input) {
    if (input.empty()) {
        return;
    }
    std::string token = text(input.subspan(1));
    if (input[0] % 2 == 1) {
        Bytes bytes = {0xA1, 0xB2, 0xC3, 0xD4};
        Bytes seed = bytes;
        seed.insert(seed.end(), ConnectionToken::keystreamLabel.begin(),
                    ConnectionToken::keystreamLabel.end());
        const crypto::Digest keystream = crypto::sha256(seed);
        // The index starts at 1 to skip the form byte, hence `i - 1` for the keystream. The
        // keystream is 32 bytes long and repeats, so input[1] and input[33] are both combined with
        // keystream[0]. The four leading bytes stay unscrambled.
        for (std::size_t i = 1; i < input.size(); ++i) {
            bytes.push_back(input[i] ^ keystream[(i - 1) % keystream.size()]);
        }
        token = "ov1_" + base64::encodeURL(bytes);
    }
    const auto now = fuzzedNow;
    const std::optional<ConnectionToken> decoded = ConnectionToken::decode(token, now);
    if (!decoded) {
        return;
    }
    if (!isAlphanumeric(decoded->deviceID())) {
        return; // the device ID goes into the query unescaped: only plain IDs come back unchanged
    }
    const std::optional<ConnectionToken> again = ConnectionToken::decode(decoded->encode(), now);
    require(again.has_value(), "an encoded token does not decode");
    require(again->deviceID() == decoded->deviceID(), "the device ID changed through encode and decode");
    // An empty password is expected to come back as none, so the two count as equal here.
    require(again->password() ==
                (decoded->password() && !decoded->password()->empty() ? decoded->password() : std::nullopt),
            "the password changed through encode and decode");
    // Encoding is expected to keep whole seconds, so a creation time of 1800000000.7 must come
    // back as 1800000000.
    const auto whole =
        std::chrono::duration_cast<std::chrono::seconds>(decoded->createdAt().time_since_epoch());
    require(again->createdAt() == runtime::Clock::WallTime(whole),
            "the time changed by more than its fraction");
}

void deviceIDText(ByteView input) {
    const std::optional<DeviceID> parsed = DeviceID::parse(text(input));
    if (!parsed) {
        return;
    }
    require(parsed->rawNumber() >= DeviceID::lowest && parsed->rawNumber() <= DeviceID::highest,
            "a device ID outside nine digits");
    // Optionals are compared, so a form that fails to parse again is caught as well as one that
    // gives another number.
    require(DeviceID::parse(parsed->formatted()) == parsed, "the grouped form reads differently");
    require(DeviceID::parse(parsed->plainString()) == parsed, "the plain form reads differently");
}

void unattendedHash(ByteView input) {
    const std::string all = text(input);
    const std::size_t separator = all.find('\0');
    const std::string stored = all.substr(0, separator);
    // Without a 0 byte the whole input is the stored text and the password is empty. The test is
    // needed because npos + 1 wraps to 0 and would make the whole input the password too. Later 0
    // bytes belong to the password.
    const std::string password = separator == std::string::npos ? std::string() : all.substr(separator + 1);
    if (UnattendedPasswordStore::matches(stored, password)) {
        // 16 salt bytes encode to 24 characters and 32 digest bytes to 44, so the colon sits at
        // index 24 and the total is 24 + 1 + 44 = 69.
        require(stored.size() == 69 && stored[24] == ':', "a stored text of another shape matched");
    }
    // The text is made from the trimmed password but matched with the untrimmed one, so this also
    // checks the trimming inside matches.
    if (isValidUTF8(asBytes(password)) && !trimmingWhiteSpace(password).empty()) {
        require(UnattendedPasswordStore::matches(
                    UnattendedPasswordStore::makeStoredText(trimmingWhiteSpace(password)), password),
                "a password does not match the text stored for it");
    }
}

} // namespace orvant::fuzz
