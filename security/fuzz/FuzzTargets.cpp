/*
 * Feeds arbitrary bytes to the security code and checks properties that must hold for whatever it
 * accepts. The parser targets work mostly by round trip: an accepted value is encoded or loaded
 * again, and a refusal, whether an empty optional or the expected error type, ends the run
 * quietly. identityFiles picks one of three forms by its first byte. e2eeClientPackets instead
 * plays many packets against one host session, where an unjustified refusal counts as a failure
 * too.
 */
#include "security/fuzz/FuzzTargets.h"

#include "security/Base64.h"
#include "security/CertificateFingerprint.h"
#include "security/E2EESecurityError.h"
#include "security/E2EESessionManager.h"
#include "security/KeychainStoreError.h"
#include "security/OpenSSLHandles.h"
#include "security/PasswordVerifierRecord.h"
#include "security/TLSIdentityCoding.h"
#include "security/testing/BrowserE2EE.h"

#include <openssl/err.h>
#include <optional>
#include <string>

namespace orvant::fuzz {

namespace {

std::string_view textOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The identity signs, and the certificate's public key verifies the signature: what a TLS server needs.
bool signsForItsCertificate(const TLSIdentity& identity) {
    static const std::string_view message = "identity self-test";
    runtime::CHandle<EVP_MD_CTX, EVP_MD_CTX_free> signing(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!signing ||
        EVP_DigestSignInit(signing.get(), nullptr, EVP_sha256(), nullptr, identity.privateKey()) != 1 ||
        EVP_DigestSign(signing.get(), nullptr, &length, asBytes(message).data(), message.size()) != 1) {
        return false;
    }
    // The call without a buffer reports the largest size a signature can take. The second call
    // sets `length` to the bytes really written, and verification uses that value, not the
    // buffer's size.
    Bytes signature(length);
    if (EVP_DigestSign(signing.get(), signature.data(), &length, asBytes(message).data(), message.size()) !=
        1) {
        return false;
    }
    runtime::CHandle<EVP_MD_CTX, EVP_MD_CTX_free> verifying(EVP_MD_CTX_new());
    EVP_PKEY* publicKey = X509_get0_pubkey(identity.certificate());
    return verifying && publicKey &&
           EVP_DigestVerifyInit(verifying.get(), nullptr, EVP_sha256(), nullptr, publicKey) == 1 &&
           EVP_DigestVerify(verifying.get(), signature.data(), length, asBytes(message).data(),
                            message.size()) == 1;
}

void pemAndKey(ByteView body) {
    if (body.size() < 2) {
        return;
    }
    // The stated length is cut to what is there: a length of 5 with 3 bytes left gives the PEM all
    // 3 and the key an empty span.
    const std::size_t pemLength = std::min<std::size_t>(body[0] << 8 | body[1], body.size() - 2);
    const std::optional<TLSIdentity> identity =
        TLSIdentityCoding::identityFromPEMAndDER(body.subspan(2, pemLength), body.subspan(2 + pemLength));
    if (identity) {
        require(signsForItsCertificate(*identity), "an accepted identity cannot sign for its certificate");
    }
}

// Bundles whose key derivation would run for minutes are out of reach of this target, not findings.
bool bundleIterationsAreSmall(ByteView bundle) {
    const unsigned char* cursor = bundle.data();
    openssl::Pkcs12 parsed(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bundle.size())));
    if (!parsed) {
        // Bytes that are no PKCS#12 structure lead to no key derivation, and letting them through
        // still exercises the refusal.
        return true;
    }
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, parsed.get());
    // The pointer is null for a bundle without a MAC, so there is no count to compare.
    return iterations == nullptr || ASN1_INTEGER_get(iterations) <= 10'000;
}

void bundle(ByteView body) {
    if (!bundleIterationsAreSmall(body)) {
        return;
    }
    // The final 0 belongs to the password: opening a bundle refuses one that does not end in NUL,
    // and no input would get further.
    static const SecretBytes password{'f', 'u', 'z', 'z', 0};
    if (const std::optional<SecretBytes> keyDER = TLSIdentityCoding::privateKeyDERFromBundle(body, password)) {
        const unsigned char* cursor = keyDER->data();
        openssl::PKey key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(keyDER->size())));
        require(key != nullptr, "an extracted key does not load again");
    }
    // Checked apart from the key, because a bundle may yield one without the other.
    if (const std::optional<Bytes> pem = TLSIdentityCoding::certificatePEMFromBundle(body, password)) {
        require(TLSIdentityCoding::certificateDERFromPEM(*pem).has_value(),
                "an extracted certificate does not load again");
    }
}

} // namespace

void identityFiles(ByteView input) {
    if (input.empty()) {
        return;
    }
    const ByteView body = input.subspan(1);
    switch (input[0] % 3) {
    case 0:
        pemAndKey(body);
        break;
    case 1:
        bundle(body);
        break;
    default:
        // There is no result to compare here; this form only exercises the parser on arbitrary
        // bytes.
        TLSIdentityCoding::certificateDERFromPEM(body);
        break;
    }
    // Keeps errors queued by one input from being seen while the next one runs on the same thread.
    ERR_clear_error();
}

void base64Text(ByteView input) {
    const std::optional<Bytes> decoded = base64::decodeStrict(textOf(input));
    if (!decoded) {
        return;
    }
    // Dividing first counts whole groups of four only: 8 characters, or 11, allow at most 6 bytes.
    require(decoded->size() <= input.size() / 4 * 3, "decoded more bytes than the text holds");
    // Rounds up to whole groups: 1 byte takes 4 characters, 4 bytes take 8. EVP_EncodeBlock also
    // writes a NUL after them, which lands on the string's own terminator.
    std::string encoded(4 * ((decoded->size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), decoded->data(),
                    static_cast<int>(decoded->size()));
    require(base64::decodeStrict(encoded) == decoded, "re-encoded Base64 decodes differently");
}

void verifierRecord(ByteView input) {
    try {
        const PasswordVerifier verifier = PasswordVerifierRecord::decode(input);
        const SecretBytes record = PasswordVerifierRecord::encode(verifier);
        // With both end iterators given, a difference in length fails as well as a difference in
        // content.
        require(std::equal(record.begin(), record.end(), input.begin(), input.end()),
                "a decoded record does not encode back");
    } catch (const KeychainStoreError&) {
    }
}

void certificateFingerprint(ByteView input) {
    try {
        const CertificateFingerprint fingerprint = CertificateFingerprint::fromHex(textOf(input));
        require(CertificateFingerprint::fromHex(fingerprint.hex()) == fingerprint,
                "a fingerprint does not parse back from its own text");
    } catch (const CertificateFingerprintError&) {
    }
}

void e2eeClientPackets(ByteView input) {
    E2EESessionManager host;
    testing::BrowserE2EE browser;
    host.completeKeyAgreement(browser.publicKey(), browser.clientNonce(), "");
    // Both sides must derive from the same nonces and labels, or no sealed packet would open. The
    // one session serves all records, so its sequence state carries over from packet to packet.
    browser.agree(host.hostPublicKeyX963(), host.hostNonce(), E2EESessionManager::hostToClientLabel,
                  E2EESessionManager::clientToHostLabel);

    // Starting at 0 means that a sealed packet with sequence 0 does not count as rising, and its
    // refusal is accepted.
    std::uint64_t lastOpened = 0;
    std::size_t position = 0;
    // A record needs its ten header bytes; a shorter tail is ignored. Each round advances by at
    // least ten, so the loop ends even when lengths are 0.
    while (position + 10 <= input.size()) {
        const std::uint8_t kind = input[position];
        std::uint64_t sequence = 0;
        for (std::size_t i = 1; i <= 8; ++i) {
            sequence = sequence << 8 | input[position + i];
        }
        // A length byte of 200 with 3 bytes left takes those 3.
        const std::size_t length = std::min<std::size_t>(input[position + 9], input.size() - position - 10);
        const Bytes bytes(input.begin() + static_cast<std::ptrdiff_t>(position + 10),
                          input.begin() + static_cast<std::ptrdiff_t>(position + 10 + length));
        position += 10 + length;

        const bool authentic = kind % 2 == 0;
        const Bytes packet = authentic ? browser.sealPacket(sequence, bytes) : bytes;
        try {
            const Bytes plaintext = host.openClientPayload(packet);
            // The 29 bytes are 1 for the type, 4 for the prefix, 8 for the sequence number and 16
            // for the tag.
            require(plaintext.size() + 29 == packet.size(), "an opened packet has the wrong plaintext length");
            require(!authentic || plaintext == bytes, "an authentic packet opened to other bytes");
            // Read from the packet itself, since `sequence` is not part of a packet passed on raw.
            // The length check above comes first because it shows that bytes 5 to 12 exist.
            std::uint64_t opened = 0;
            for (std::size_t i = 5; i < 13; ++i) {
                opened = opened << 8 | packet[i];
            }
            require(opened > lastOpened, "a packet opened without a rising sequence number");
            lastOpened = opened;
        } catch (const E2EESecurityError&) {
            // Refusing raw bytes is fine, and so is refusing a sealed packet that does not rise:
            // after 7 has opened, 7 or 5 may be refused, but 8 may not.
            require(!authentic || sequence <= lastOpened, "an authentic packet with a rising sequence was refused");
        }
    }
}

} // namespace orvant::fuzz
