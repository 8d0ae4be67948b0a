/*
 * Plays the client in tests of the encrypted channel. Construction makes a fresh P-256 key and a
 * nonce, which the test hands to the host. agree then takes the host's key and nonce and derives
 * one AES-256-GCM key and one nonce prefix per direction. openFrame and sealPacket use those keys,
 * so agree has to run before either of them; calling it again replaces the keys and prefixes.
 */
#pragma once

#include "protocol/Bytes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvant::testing {

// The browser's half of the end-to-end encryption, written from the key schedule alone with plain OpenSSL
// calls (other interfaces than the host uses), so the host is checked against an independent peer.
class BrowserE2EE {
public:
    BrowserE2EE() {
        key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        unsigned char* encoded = nullptr;
        const std::size_t length = EVP_PKEY_get1_encoded_public_key(key_, &encoded);
        publicKey_.assign(encoded, encoded + length);
        OPENSSL_free(encoded);
        clientNonce_.resize(32);
        RAND_bytes(clientNonce_.data(), 32);
    }
    ~BrowserE2EE() { EVP_PKEY_free(key_); }
    // `key_` is a raw owning pointer that the destructor frees, so a copy would free the same key
    // twice.
    BrowserE2EE(const BrowserE2EE&) = delete;
    BrowserE2EE& operator=(const BrowserE2EE&) = delete;

    const Bytes& publicKey() const { return publicKey_; }
    const Bytes& clientNonce() const { return clientNonce_; }
    const Bytes& hostPrefix() const { return hostPrefix_; }
    const Bytes& clientPrefix() const { return clientPrefix_; }

    void agree(const Bytes& hostPublicKey, const Bytes& hostNonce, std::string_view hostToClientLabel,
               std::string_view clientToHostLabel, std::string_view authContext = "") {
        EVP_PKEY* peer = EVP_PKEY_new();
        // The encoded public key is only a point; the peer object needs the curve before it can
        // take it in.
        EVP_PKEY_copy_parameters(peer, key_);
        EVP_PKEY_set1_encoded_public_key(peer, hostPublicKey.data(), hostPublicKey.size());
        EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(key_, nullptr);
        // ECDH on P-256 yields the x coordinate of the shared point, which is 32 bytes.
        Bytes shared(32);
        std::size_t length = shared.size();
        EVP_PKEY_derive_init(derive);
        EVP_PKEY_derive_set_peer(derive, peer);
        if (EVP_PKEY_derive(derive, shared.data(), &length) != 1 || length != 32) {
            throw std::runtime_error("browser ECDH failed");
        }
        EVP_PKEY_CTX_free(derive);
        EVP_PKEY_free(peer);

        // The order is part of the key schedule: host nonce, client nonce, then the authentication
        // context. A host that joins them differently gets another salt, and nothing opens on
        // either side.
        Bytes saltInput = hostNonce;
        saltInput.insert(saltInput.end(), clientNonce_.begin(), clientNonce_.end());
        saltInput.insert(saltInput.end(), authContext.begin(), authContext.end());
        const Bytes salt = sha256(saltInput);
        // Secret and salt are the same for both keys; the label alone separates the directions.
        hostToClientKey_ = hkdf(shared, salt, hostToClientLabel);
        clientToHostKey_ = hkdf(shared, salt, clientToHostLabel);
        // A second hash, of the salt, supplies the prefixes: bytes 0 to 3 for the host and 4 to 7
        // for the client.
        const Bytes q = sha256(salt);
        hostPrefix_.assign(q.begin(), q.begin() + 4);
        clientPrefix_.assign(q.begin() + 4, q.begin() + 8);
    }

    // The plaintext of a host frame, or nothing when it does not open.
    std::optional<Bytes> openFrame(const Bytes& frame) const {
        // One type byte, a 12-byte nonce and a 16-byte tag make 29, so a frame of exactly that
        // size holds an empty plaintext. The check also keeps the iterators below in range.
        if (frame.size() < 29 || frame[0] != 0x0A) {
            return std::nullopt;
        }
        // The nonce is taken as the frame states it. A test that cares about the prefix has to
        // compare bytes 1 to 4 with hostPrefix().
        const Bytes nonce(frame.begin() + 1, frame.begin() + 13);
        const Bytes body(frame.begin() + 13, frame.end() - 16);
        Bytes tag(frame.end() - 16, frame.end());
        return gcm(hostToClientKey_, nonce, body, &tag, false);
    }

    // 0x0B || prefix || seq || ciphertext || tag under the client-to-host key.
    Bytes sealPacket(std::uint64_t seq, const Bytes& plaintext,
                     std::optional<Bytes> prefix = std::nullopt) const {
        // A test can pass its own prefix to build a packet the host should judge by it. It has to
        // be 4 bytes long, as the cipher takes a 12-byte nonce and the sequence number fills 8.
        Bytes nonce = prefix.value_or(clientPrefix_);
        // Appends the number with its highest byte first: 0x0102 becomes six zero bytes, then 01
        // 02.
        for (int shift = 56; shift >= 0; shift -= 8) {
            nonce.push_back(static_cast<std::uint8_t>(seq >> shift));
        }
        // Sized in advance, because gcm writes the tag into this buffer and asks for as many bytes
        // as it holds.
        Bytes tag(16);
        const Bytes body = *gcm(clientToHostKey_, nonce, plaintext, &tag, true);
        Bytes packet{0x0B};
        packet.insert(packet.end(), nonce.begin(), nonce.end());
        packet.insert(packet.end(), body.begin(), body.end());
        packet.insert(packet.end(), tag.begin(), tag.end());
        return packet;
    }

private:
    static Bytes sha256(const Bytes& data) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        Bytes digest(32);
        EVP_DigestInit_ex2(context, EVP_sha256(), nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest.data(), nullptr);
        EVP_MD_CTX_free(context);
        return digest;
    }

    static Bytes hkdf(const Bytes& secret, const Bytes& salt, std::string_view info) {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        // The length asked for is the key size of AES-256.
        Bytes key(32);
        std::size_t length = key.size();
        EVP_PKEY_derive_init(context);
        EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha256());
        EVP_PKEY_CTX_set1_hkdf_salt(context, salt.data(), static_cast<int>(salt.size()));
        EVP_PKEY_CTX_set1_hkdf_key(context, secret.data(), static_cast<int>(secret.size()));
        EVP_PKEY_CTX_add1_hkdf_info(context, reinterpret_cast<const unsigned char*>(info.data()),
                                    static_cast<int>(info.size()));
        if (EVP_PKEY_derive(context, key.data(), &length) != 1) {
            throw std::runtime_error("browser HKDF failed");
        }
        EVP_PKEY_CTX_free(context);
        return key;
    }

    static std::optional<Bytes> gcm(const Bytes& key, const Bytes& nonce, const Bytes& input, Bytes* tag,
                                    bool encrypt) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        Bytes output(input.size());
        int length = 0;
        // No additional authenticated data is supplied, so the peer must use none either, or the
        // tags differ.
        bool ok = EVP_CipherInit_ex2(context, EVP_aes_256_gcm(), key.data(), nonce.data(), encrypt ? 1 : 0,
                                     nullptr) == 1 &&
                  EVP_CipherUpdate(context, output.data(), &length, input.data(),
                                   static_cast<int>(input.size())) == 1;
        // The parameter points at the caller's tag buffer, so the same array serves to hand in the
        // expected tag and to receive a new one.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag->data(), tag->size()),
            OSSL_PARAM_construct_end(),
        };
        // When decrypting, the expected tag must be set before the final call, which is where it
        // is compared.
        if (ok && !encrypt) {
            ok = EVP_CIPHER_CTX_set_params(context, params) == 1;
        }
        ok = ok && EVP_CipherFinal_ex(context, output.data() + length, &length) == 1;
        // When encrypting, the tag exists only after the final call.
        if (ok && encrypt) {
            ok = EVP_CIPHER_CTX_get_params(context, params) == 1;
        }
        EVP_CIPHER_CTX_free(context);
        // Decrypted bytes are already in `output` before the tag is compared; on a mismatch they
        // are dropped here.
        return ok ? std::optional<Bytes>(output) : std::nullopt;
    }

    EVP_PKEY* key_ = nullptr;
    Bytes publicKey_;
    Bytes clientNonce_;
    Bytes hostToClientKey_;
    Bytes clientToHostKey_;
    Bytes hostPrefix_;
    Bytes clientPrefix_;
};

} // namespace orvant::testing
