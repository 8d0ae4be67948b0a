/*
 * Plays a browser's side of an encrypted session with OpenSSL, so a test can talk to the host
 * without a browser. The constructor makes a key pair and a nonce, clientHello offers them, and
 * acceptServerHello turns the host's answer into one AES key and one nonce prefix per direction.
 * Sealing and opening then work on those keys, with one counter for messages sent and another for
 * the last host message opened. The hello must be accepted first: openFrame refuses to work before
 * it, and the sealing keys are not agreed until then. The class takes no lock, so callers on
 * several threads must bring their own.
 */
#include "web-bridge/testing/BrowserE2EEPeer.h"

#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"
#include "security/E2EESessionManager.h"
#include "security/Ed25519Key.h"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace orvant::testing {

namespace {

EVP_PKEY* asKey(void* key) {
    return static_cast<EVP_PKEY*>(key);
}

// Expects a 12-byte nonce, the length OpenSSL uses for GCM unless told otherwise. GCM output is as
// long as its input, so one buffer size serves both directions. tagIn is read only when opening
// and tagOut written only when sealing. After a failed open, output may hold unauthenticated bytes
// and must not be used.
bool aesGcm(bool seal, const std::array<std::uint8_t, 32>& key, ByteView nonce, ByteView input, ByteView tagIn,
            Bytes& output, Bytes& tagOut) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    output.assign(input.size(), 0);
    int length = 0;
    bool ok = context != nullptr;
    if (seal) {
        tagOut.assign(16, 0);
        // The tag can be fetched only after the final step, which completes it.
        ok = ok && EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
             EVP_EncryptUpdate(context, output.data(), &length, input.data(), static_cast<int>(input.size())) == 1 &&
             EVP_EncryptFinal_ex(context, output.data() + length, &length) == 1 &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tagOut.data()) == 1;
    } else {
        // The control call takes a non-const pointer, so the tag is copied first.
        Bytes tag(tagIn.begin(), tagIn.end());
        // The expected tag must be set before the final step, because that is where it is
        // compared.
        ok = ok && EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
             EVP_DecryptUpdate(context, output.data(), &length, input.data(), static_cast<int>(input.size())) == 1 &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
             EVP_DecryptFinal_ex(context, output.data() + length, &length) == 1;
    }
    EVP_CIPHER_CTX_free(context);
    return ok;
}

// A missing field or one that is not a string gives none, so callers can test all the fields of a
// message together.
std::optional<Bytes> field(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return base64::decodeStrict(found->get<std::string>());
}

} // namespace

// An uncompressed P-256 point takes 65 bytes: one format byte, then 32 each for X and Y.
BrowserE2EEPeer::BrowserE2EEPeer()
    : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))
    , publicKey_(65)
    , nonce_(32) {
    std::size_t length = 0;
    if (!key_ || EVP_PKEY_get_octet_string_param(asKey(key_), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, publicKey_.data(),
                                                 publicKey_.size(), &length) != 1)
        throw std::runtime_error("test key pair");
    crypto::fillRandom(nonce_);
}

BrowserE2EEPeer::~BrowserE2EEPeer() {
    EVP_PKEY_free(asKey(key_));
}

std::string BrowserE2EEPeer::clientHello() const {
    nlohmann::json hello{{"type", "e2ee_client_hello"},
                         {"client_ecdh_pub", base64::encode(publicKey_)},
                         {"client_nonce", base64::encode(nonce_)}};
    return jsonText(hello);
}

// Every refusal comes before the first write to a member, so a rejected hello leaves earlier keys
// and counters working.
bool BrowserE2EEPeer::acceptServerHello(const std::string& helloText, std::optional<Bytes> hostIdentityKey) {
    // With exceptions off, text that is not JSON gives a discarded value, which is not an object
    // and is refused below.
    const nlohmann::json hello = nlohmann::json::parse(helloText, nullptr, false);
    if (!hello.is_object() || hello.value("type", "") != "e2ee_server_hello")
        return false;
    const std::optional<Bytes> hostKey = field(hello, "host_ecdh_pub");
    const std::optional<Bytes> hostNonce = field(hello, "host_nonce");
    const std::optional<Bytes> identity = field(hello, "host_identity_pub");
    const std::optional<Bytes> signature = field(hello, "signature");
    if (!hostKey || !hostNonce || !identity || !signature)
        return false;
    if (hostIdentityKey) {
        // The identity is compared first, because a signature by some other key would still verify
        // against the identity sent along with it.
        if (*identity != *hostIdentityKey)
            return false;
        // The payload includes this peer's own nonce, which ties the signature to this handshake.
        const Bytes payload = E2EESessionManager::canonicalHandshakeSignaturePayload(*hostKey, nonce_, *hostNonce);
        if (!verifyEd25519(*identity, payload, *signature))
            return false;
    }
    char group[] = "P-256";
    // The parameters only point at the group name and the key bytes, so both must live until the
    // key has been built.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(hostKey->data()),
                                          hostKey->size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* peer = nullptr;
    const bool decoded = fromData && EVP_PKEY_fromdata_init(fromData) == 1 &&
                         EVP_PKEY_fromdata(fromData, &peer, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // OpenSSL's free functions accept null, so cleanup comes before the result is checked and
    // covers failures too.
    EVP_PKEY_CTX_free(fromData);
    if (!decoded)
        return false;
    // A P-256 agreement gives the X coordinate of the shared point, which is 32 bytes.
    std::array<std::uint8_t, 32> secret{};
    std::size_t length = secret.size();
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new_from_pkey(nullptr, asKey(key_), nullptr);
    const bool agreed = derive && EVP_PKEY_derive_init(derive) == 1 && EVP_PKEY_derive_set_peer(derive, peer) == 1 &&
                        EVP_PKEY_derive(derive, secret.data(), &length) == 1;
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(peer);
    if (!agreed)
        return false;
    // The host's nonce goes first. Both sides must join them in the same order or their salts, and
    // so all their keys, differ.
    Bytes saltInput = *hostNonce;
    saltInput.insert(saltInput.end(), nonce_.begin(), nonce_.end());
    const crypto::Digest salt = crypto::sha256(saltInput);
    // Secret and salt are the same for both directions; only the label makes the two keys differ.
    crypto::hkdfSha256(secret, salt, asBytes(E2EESessionManager::hostToClientLabel), hostToClient_);
    crypto::hkdfSha256(secret, salt, asBytes(E2EESessionManager::clientToHostLabel), clientToHost_);
    // The digest's bytes 0 to 3 become the host's nonce prefix and bytes 4 to 7 the client's.
    const crypto::Digest prefixes = crypto::sha256(salt);
    std::copy(prefixes.begin(), prefixes.begin() + 4, hostPrefix_.begin());
    std::copy(prefixes.begin() + 4, prefixes.begin() + 8, clientPrefix_.begin());
    // Counting restarts with the new keys. A kept host counter would refuse a host that starts low
    // again.
    outgoing_ = 0;
    lastHostCounter_.reset();
    ready_ = true;
    return true;
}

// The layout is one tag byte, a 12-byte nonce, the ciphertext and a 16-byte GCM tag, so the text
// {} gives 31 bytes.
Bytes BrowserE2EEPeer::sealFrame(const std::string& json) {
    const std::uint64_t counter = ++outgoing_;
    Bytes nonce(clientPrefix_.begin(), clientPrefix_.end());
    // The counter follows the prefix as eight bytes, highest first: 258 ends in 01 02.
    for (int shift = 56; shift >= 0; shift -= 8)
        nonce.push_back(static_cast<std::uint8_t>(counter >> shift));
    Bytes ciphertext;
    Bytes tag;
    aesGcm(true, clientToHost_, nonce, asBytes(json), {}, ciphertext, tag);
    Bytes frame{E2EESessionManager::tagE2EEInput};
    frame.insert(frame.end(), nonce.begin(), nonce.end());
    frame.insert(frame.end(), ciphertext.begin(), ciphertext.end());
    frame.insert(frame.end(), tag.begin(), tag.end());
    return frame;
}

std::string BrowserE2EEPeer::sealEnvelope(const std::string& json) {
    const Bytes frame = sealFrame(json);
    // The envelope's type replaces the leading tag byte, so the payload starts at the nonce.
    nlohmann::json envelope{{"type", "e2ee"}, {"payload", base64::encode(ByteView(frame).subspan(1))}};
    return jsonText(envelope);
}

std::optional<Bytes> BrowserE2EEPeer::openFrame(ByteView sealed) {
    // 29 is the size of a sealed empty message: 1 + 12 + 16.
    if (!ready_ || sealed.size() < 29 || sealed[0] != E2EESessionManager::tagE2EEFrame)
        return std::nullopt;
    const ByteView nonce = sealed.subspan(1, 12);
    if (!std::equal(hostPrefix_.begin(), hostPrefix_.end(), nonce.begin()))
        return std::nullopt;
    std::uint64_t counter = 0;
    for (std::size_t i = 4; i < 12; ++i)
        counter = counter << 8 | nonce[i];
    // Gaps are allowed but repeats are not: after 5, a 9 is taken while 5 and 4 are refused.
    if (lastHostCounter_ && counter <= *lastHostCounter_)
        return std::nullopt;
    Bytes plain;
    Bytes unused;
    // In a 31-byte frame the ciphertext is the two bytes from offset 13, and the last 16 are the
    // tag.
    if (!aesGcm(false, hostToClient_, nonce, sealed.subspan(13, sealed.size() - 29), sealed.last(16), plain, unused))
        return std::nullopt;
    // Stored only after the tag has verified, so a damaged frame cannot push the counter up and
    // block good ones.
    lastHostCounter_ = counter;
    return plain;
}

std::optional<std::string> BrowserE2EEPeer::openEnvelope(const std::string& envelopeJson) {
    const nlohmann::json envelope = nlohmann::json::parse(envelopeJson, nullptr, false);
    if (!envelope.is_object() || envelope.value("type", "") != "e2ee")
        return std::nullopt;
    std::optional<Bytes> payload = field(envelope, "payload");
    if (!payload)
        return std::nullopt;
    // Puts back the tag byte that envelopes leave out, so both forms pass the same checks and
    // share one counter.
    Bytes frame{E2EESessionManager::tagE2EEFrame};
    frame.insert(frame.end(), payload->begin(), payload->end());
    std::optional<Bytes> opened = openFrame(frame);
    if (!opened)
        return std::nullopt;
    return std::string(opened->begin(), opened->end());
}

} // namespace orvant::testing
