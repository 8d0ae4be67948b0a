// The host's half of a browser session's end-to-end encryption, driven over stdin and stdout for the
// browser client's interoperability tests: one JSON request per line, one JSON answer per line.
//   {"op":"hello","client_ecdh_pub":B64,"client_nonce":B64} -> the "e2ee_server_hello" object, signed
//       with this process's own Ed25519 identity key
//   {"op":"seal","plaintext":B64}  -> {"frame":B64}  (0x0A, IV, ciphertext, tag)
//   {"op":"open","packet":B64}     -> {"plaintext":B64} or {"error":TEXT}  (packet: 0x0B, IV, ...)
// The identity key is new for every run, or made from the 32-byte seed given in hex as the argument, so
// that several runs can be one host.
#include "security/Base64.h"
#include "security/E2EESessionManager.h"
#include "security/OpenSSLHandles.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <stdexcept>
#include <string>

namespace {

using orvant::Bytes;
using orvant::ByteView;

// Base64 turns each started group of 3 bytes into 4 characters: 32 bytes give 4 * ((32 + 2) / 3) =
// 44. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator and is
// not counted in its result.
std::string toBase64(ByteView bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Throws on text that does not decode and on a value that is not a string; main turns either into
// an error answer.
Bytes fromBase64(const nlohmann::json& value) {
    auto decoded = orvant::base64::decodeStrict(value.get<std::string>());
    if (!decoded) {
        throw std::runtime_error("not base64");
    }
    return *decoded;
}

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

class Identity {
public:
    // An empty seed means a fresh random key, while the same seed gives the same key in every run.
    explicit Identity(const Bytes& seed)
        : key_(seed.empty() ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                            : EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size())) {
        if (!key_) {
            throw std::runtime_error("no Ed25519 key");
        }
    }

    Bytes publicKey() const {
        Bytes raw(32);
        // Goes in as the buffer's capacity and comes back as the number of bytes written; a raw
        // Ed25519 public key is 32 bytes.
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
        return raw;
    }

    Bytes sign(ByteView message) const {
        orvant::openssl::DigestContext context(EVP_MD_CTX_new());
        Bytes signature(64);
        std::size_t length = signature.size();
        // Ed25519 does its own hashing, so the digest argument must stay null and the message is
        // signed in a single call instead of through updates.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
            throw std::runtime_error("Ed25519 signing failed");
        }
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, PKeyFree> key_;
};

// Answers one request. The session is passed by reference because "hello" replaces it, and the
// later "seal" and "open" requests work on the one left there. Failures leave as exceptions.
nlohmann::json handle(const nlohmann::json& request, const Identity& identity,
                      std::unique_ptr<orvant::E2EESessionManager>& session) {
    const std::string op = request.at("op");
    if (op == "hello") {
        // Built in a local and moved into session only at the end, so a hello that throws leaves
        // the earlier session usable.
        auto manager = std::make_unique<orvant::E2EESessionManager>();
        const Bytes clientKey = fromBase64(request.at("client_ecdh_pub"));
        const Bytes clientNonce = fromBase64(request.at("client_nonce"));
        manager->completeKeyAgreement(clientKey, clientNonce, "");
        // The signature covers both nonces and the host's key, which ties the identity to this one
        // handshake; a signature made for another client nonce would not verify.
        const Bytes payload = orvant::E2EESessionManager::canonicalHandshakeSignaturePayload(
            manager->hostPublicKeyX963(), clientNonce, manager->hostNonce());
        nlohmann::json hello = {{"type", "e2ee_server_hello"},
                                {"host_ecdh_pub", toBase64(manager->hostPublicKeyX963())},
                                {"host_nonce", toBase64(manager->hostNonce())},
                                {"host_identity_pub", toBase64(identity.publicKey())},
                                {"signature", toBase64(identity.sign(payload))}};
        session = std::move(manager);
        return hello;
    }
    // Comes before the remaining ops are told apart, so even an unknown op gets "no session yet"
    // until a hello has succeeded.
    if (!session) {
        throw std::runtime_error("no session yet");
    }
    if (op == "seal") {
        return {{"frame", toBase64(session->sealFrame(fromBase64(request.at("plaintext"))))}};
    }
    if (op == "open") {
        return {{"plaintext", toBase64(session->openClientPayload(fromBase64(request.at("packet"))))}};
    }
    throw std::runtime_error("unknown op " + op);
}

// Reads two hex digits per byte, so "0aff" becomes 0x0A, 0xFF and a full seed takes 64 digits.
// std::stoi throws if a pair does not start with a number.
Bytes seedFromHex(const char* text) {
    Bytes seed;
    for (std::size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
        seed.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    }
    if (seed.size() != 32) {
        throw std::runtime_error("the seed must be 32 bytes in hex");
    }
    return seed;
}

} // namespace

int main(int argc, char** argv) {
    // Outside the loop's try block, so a rejected seed ends the process before any request is
    // read.
    const Identity identity(argc > 1 ? seedFromHex(argv[1]) : Bytes{});
    std::unique_ptr<orvant::E2EESessionManager> session;
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json answer;
        // Parsing sits inside the try as well, so a malformed line still gets its one answer and
        // the loop goes on to the next.
        try {
            answer = handle(nlohmann::json::parse(line), identity, session);
        } catch (const std::exception& error) {
            answer = {{"error", error.what()}};
        }
        // dump() without an indent stays on one line, and std::endl flushes, so a caller waiting
        // on the pipe gets the answer before it sends more.
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
