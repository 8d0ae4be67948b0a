#pragma once

#include "platform/runtime/CHandle.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvant::openssl {

// Owning handles for the OpenSSL objects this folder uses.
using runtime::CHandle;

using PKey = CHandle<EVP_PKEY, EVP_PKEY_free>;
using PKeyContext = CHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using CipherContext = CHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using DigestContext = CHandle<EVP_MD_CTX, EVP_MD_CTX_free>;
using Kdf = CHandle<EVP_KDF, EVP_KDF_free>;
using KdfContext = CHandle<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using Mac = CHandle<EVP_MAC, EVP_MAC_free>;
using MacContext = CHandle<EVP_MAC_CTX, EVP_MAC_CTX_free>;
using Bio = CHandle<BIO, BIO_free_all>;
using Certificate = CHandle<X509, X509_free>;
using Pkcs12 = CHandle<PKCS12, PKCS12_free>;

} // namespace orvant::openssl
