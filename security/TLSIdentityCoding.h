#pragma once

#include "platform/system/SecretBytes.h"
#include "protocol/Bytes.h"
#include "security/TLSIdentity.h"

#include <optional>

// The in-memory conversions behind the identity files: the PEM certificate, the PKCS#1 DER key and the
// PKCS#12 bundle they are extracted from. Each takes bytes as found on disk and gives nothing for bytes it
// cannot use; none touches a file.
namespace orvant::TLSIdentityCoding {

// The DER inside a PEM file: every line that is empty or starts with "-----" is dropped and the rest must
// be one strict Base64 text.
std::optional<Bytes> certificateDERFromPEM(ByteView pemFile);

// The certificate of `pemFile` paired with the RSA key `keyDER`; nothing unless both decode and the key
// is the certificate's own, whole and working (TLSIdentity::pair).
std::optional<TLSIdentity> identityFromPEMAndDER(ByteView pemFile, ByteView keyDER);

// The bundle's RSA key as PKCS#1 DER, and its certificate as PEM; nothing when the bundle does not open
// with `password` or holds no such item. `password` is NUL-terminated.
std::optional<SecretBytes> privateKeyDERFromBundle(ByteView bundle, const SecretBytes& password);
std::optional<Bytes> certificatePEMFromBundle(ByteView bundle, const SecretBytes& password);

// An RSA key as PKCS#1 DER and a certificate as PEM; empty when they cannot be encoded.
SecretBytes privateKeyDER(EVP_PKEY* key);
Bytes certificatePEM(X509* certificate);

} // namespace orvant::TLSIdentityCoding
