#pragma once

#include "security/PKCS12TLSIdentityLoaderError.h"
#include "security/TLSIdentity.h"

#include <filesystem>
#include <optional>
#include <string_view>

// The host's self-generated TLS identity, kept as four owner-only files: a PKCS#12 bundle with its password
// file (the master copy) and the PEM certificate and PKCS#1 DER key derived from it, which are what is
// loaded. No keychain is involved.
namespace orvant::PKCS12TLSIdentityLoader {

// <application support>/TLS and the four files in it; recomputed on every call.
std::filesystem::path defaultDirectory();
std::filesystem::path defaultIdentityURL();
std::filesystem::path defaultPasswordURL();
std::filesystem::path defaultCertificateURL();
std::filesystem::path defaultPrivateKeyDERURL();

// Loads the identity whose derived files lie beside `pkcs12URL`, re-extracting missing or unusable ones
// from the bundle. Nothing when neither given file exists; PKCS12TLSIdentityLoaderError or the file
// system's error otherwise.
std::optional<TLSIdentity> identity(const std::filesystem::path& pkcs12URL,
                                    const std::filesystem::path& passwordURL);

// The default identity; when there is none, a new one labelled "Orvant Server Unattended", or nothing if
// generation fails.
std::optional<TLSIdentity> defaultIdentity();

// The default identity, replaced by a newly generated one when it is missing or damaged. Files that are there
// but cannot be read safely (a link, a FIFO, a file others may read, an unreadable folder) are never
// replaced: their OwnerOnlyFileError or file system error is logged and thrown.
TLSIdentity getOrCreateDefaultIdentity(std::string_view label);

// Makes a new RSA 3072 key and self-signed certificate (CN = label) and installs the four files into
// `directory`, replacing any there.
TLSIdentity generateIdentity(const std::filesystem::path& directory, std::string_view label);

} // namespace orvant::PKCS12TLSIdentityLoader
