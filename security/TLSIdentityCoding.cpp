/*
 * Converts between PEM, DER and PKCS#12 bytes and OpenSSL objects. Loading goes from PEM text
 * through Base64 to a certificate, which TLSIdentity::pair joins with the decoded key. Extraction
 * opens the bundle anew for each requested item and encodes what it finds.
 */
#include "security/TLSIdentityCoding.h"

#include "protocol/UTF8.h"
#include "security/Base64.h"
#include "security/OpenSSLHandles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <string_view>

namespace orvant::TLSIdentityCoding {

namespace {

struct BundleContents {
    openssl::PKey key;
    openssl::Certificate certificate;
};

BundleContents openBundle(ByteView bundle, const SecretBytes& password) {
    // PKCS12_parse reads the password as a C string, so a buffer without a final NUL could be read
    // past its end.
    if (password.empty() || password.back() != 0) {
        return {};
    }
    const unsigned char* cursor = bundle.data();
    openssl::Pkcs12 parsed(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bundle.size())));
    // Both stay null when the bundle does not decode or parse, and the returned handles are then
    // empty. Further certificates in the bundle are not asked for.
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    if (parsed) {
        PKCS12_parse(parsed.get(), reinterpret_cast<const char*>(password.data()), &key, &certificate, nullptr);
    }
    return {openssl::PKey(key), openssl::Certificate(certificate)};
}

} // namespace

std::optional<Bytes> certificateDERFromPEM(ByteView pemFile) {
    if (!isValidUTF8(pemFile)) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(pemFile.data()), pemFile.size());
    std::string joined;
    std::size_t start = 0;
    // "AB\r\nCD" gives "AB", an empty line between CR and LF, then "CD"; `start` becomes 7, past
    // the size of 6, and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty() && !line.starts_with("-----")) {
            joined += line;
        }
        start = end + 1;
    }
    return base64::decodeStrict(joined);
}

std::optional<TLSIdentity> identityFromPEMAndDER(ByteView pemFile, ByteView keyDER) {
    const std::optional<Bytes> certificateDER = certificateDERFromPEM(pemFile);
    if (!certificateDER) {
        return std::nullopt;
    }
    const unsigned char* cursor = certificateDER->data();
    openssl::Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDER->size())));
    if (!certificate) {
        ERR_clear_error();
        return std::nullopt;
    }
    cursor = keyDER.data();
    openssl::PKey key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(keyDER.size())));
    // release() hands both objects to pair, which frees them on refusal. A key that did not decode
    // arrives as null and is refused there.
    std::optional<TLSIdentity> identity = TLSIdentity::pair(certificate.release(), key.release());
    // The error queue belongs to the thread, so leftovers could be taken for a failure of a later,
    // unrelated OpenSSL call.
    ERR_clear_error();
    return identity;
}

std::optional<SecretBytes> privateKeyDERFromBundle(ByteView bundle, const SecretBytes& password) {
    const BundleContents contents = openBundle(bundle, password);
    // i2d_PrivateKey writes other key types in other structures, so the type is settled first.
    if (!contents.key || !EVP_PKEY_is_a(contents.key.get(), "RSA")) {
        return std::nullopt;
    }
    SecretBytes der = privateKeyDER(contents.key.get());
    if (der.empty()) {
        return std::nullopt;
    }
    return der;
}

std::optional<Bytes> certificatePEMFromBundle(ByteView bundle, const SecretBytes& password) {
    const BundleContents contents = openBundle(bundle, password);
    Bytes pem = contents.certificate ? certificatePEM(contents.certificate.get()) : Bytes();
    if (pem.empty()) {
        return std::nullopt;
    }
    return pem;
}

SecretBytes privateKeyDER(EVP_PKEY* key) {
    // For an RSA key this is the PKCS#1 RSAPrivateKey structure.
    const int length = i2d_PrivateKey(key, nullptr);
    if (length <= 0) {
        return {};
    }
    SecretBytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    if (i2d_PrivateKey(key, &cursor) != length) {
        return {};
    }
    return der;
}

Bytes certificatePEM(X509* certificate) {
    openssl::Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        return {};
    }
    char* data = nullptr;
    // The data belongs to the BIO and goes away with it, so the bytes are copied out before
    // returning.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return Bytes(data, data + length);
}

} // namespace orvant::TLSIdentityCoding
