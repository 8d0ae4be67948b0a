/*
 * Loads the server's TLS identity from a PKCS#12 bundle and its password file, or makes a new
 * self-signed one. The bundle and password are the source; the PEM certificate and DER key beside
 * them are derived copies, which identity() uses first and extracts again when they are missing or
 * unusable. generateIdentity builds everything in memory, then replaces the four files and reads
 * the result back through identityFromFiles, as a later load would. Passwords end in a NUL in
 * memory but not in the file that generateIdentity writes.
 */
#include "security/PKCS12TLSIdentityLoader.h"

#include "platform/log/Logger.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFile.h"
#include "protocol/UTF8.h"
#include "security/CryptoPrimitives.h"
#include "security/OpenSSLHandles.h"
#include "security/SubjectAltNames.h"
#include "security/TLSIdentityCoding.h"
#include "security/TLSIdentityInspector.h"
#include "security/WhiteSpace.h"

#include <array>
#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

namespace orvant::PKCS12TLSIdentityLoader {

namespace fs = std::filesystem;
using Error = PKCS12TLSIdentityLoaderError;

namespace {

// Both derived files get these fixed names in the bundle's own folder, so two bundles in one
// folder would share them.
constexpr std::string_view certificateFileName = "server-certificate.pem";
constexpr std::string_view privateKeyFileName = "server-key.der";

const Logger& logger() {
    static const Logger instance("local.orvant.security", "TLSIdentity");
    return instance;
}

// The reason OpenSSL gave for the last failure, else `fallback`; the error queue is left empty.
std::string failureText(std::string_view fallback) {
    // Read before the queue is cleared; clearing it keeps this reason from being reported for a
    // later, unrelated failure.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) {
        return std::string(fallback);
    }
    // ERR_error_string_n cuts a longer text to fit and still ends it with a NUL.
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

// The bundle holds the key and certificate with its own encryption; 128 KiB is far more than one RSA
// identity needs.
constexpr std::size_t bundleSizeLimit = 128 * 1024;

// The password file's text without surrounding white space, NUL-terminated for OpenSSL; nothing when it is
// not UTF-8 or is empty.
std::optional<SecretBytes> passwordText(const fs::path& passwordURL) {
    const SecretBytes bytes = system::readOwnerOnlyFile(passwordURL);
    if (!isValidUTF8(bytes)) {
        return std::nullopt;
    }
    // A view into bytes, so the result below is copied out before bytes goes away. Trimming lets a
    // password file that ends in a line break still work.
    const std::string_view trimmed =
        trimmingWhiteSpace(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    SecretBytes password(trimmed.begin(), trimmed.end());
    password.push_back(0);
    return password;
}

// The strict form of passwordText, for the first extraction; the rebuild in identity() calls
// passwordText itself and reports identityMissing instead.
SecretBytes readPassword(const fs::path& passwordURL) {
    std::optional<SecretBytes> password = passwordText(passwordURL);
    if (!password) {
        throw Error::malformedPassword();
    }
    return std::move(*password);
}

// Opens the bundle with the password and writes its key to derURL, replacing what is there.
// Nothing is written when the extraction fails, so an existing file then stays.
void extractPrivateKey(const fs::path& pkcs12URL, const SecretBytes& password, const fs::path& derURL) {
    const std::optional<SecretBytes> der = TLSIdentityCoding::privateKeyDERFromBundle(
        system::readOwnerOnlyFile(pkcs12URL, bundleSizeLimit), password);
    if (!der) {
        throw Error::generationFailed(failureText("Failed to extract DER private key"));
    }
    system::writeOwnerOnlyFileAtomically(derURL, *der);
}

// The certificate's counterpart of extractPrivateKey. It reads the bundle again, so either derived
// file can be restored without the other.
void extractCertificate(const fs::path& pkcs12URL, const SecretBytes& password, const fs::path& pemURL) {
    const std::optional<Bytes> pem = TLSIdentityCoding::certificatePEMFromBundle(
        system::readOwnerOnlyFile(pkcs12URL, bundleSizeLimit), password);
    if (!pem) {
        throw Error::generationFailed(failureText("Failed to extract PEM certificate"));
    }
    system::writeOwnerOnlyFileAtomically(pemURL, *pem);
}

// Gives nothing when either file is missing or the pair does not form an identity, which tells
// identity() to rebuild. Errors from reading a file that exists pass through to the caller.
std::optional<TLSIdentity> identityFromFiles(const fs::path& certificateURL, const fs::path& keyURL) {
    if (!fs::exists(certificateURL) || !fs::exists(keyURL)) {
        return std::nullopt;
    }
    return TLSIdentityCoding::identityFromPEMAndDER(system::readOwnerOnlyFile(certificateURL),
                                                     system::readOwnerOnlyFile(keyURL));
}

// Builds the extensions as objects, never as configuration text, so no host name or label can add to them.
bool addExtensions(X509* certificate, const std::vector<std::string>& subjectAltNames) {
    runtime::CHandle<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free> basic(
        BASIC_CONSTRAINTS_new());
    runtime::CHandle<ASN1_BIT_STRING, ASN1_BIT_STRING_free> usage(ASN1_BIT_STRING_new());
    runtime::CHandle<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free> extended(
        EXTENDED_KEY_USAGE_new());
    runtime::CHandle<GENERAL_NAMES, GENERAL_NAMES_free> names(GENERAL_NAMES_new());
    if (!basic || !usage || !extended || !names) {
        return false;
    }
    // Marks an end-entity certificate, one that may not issue others.
    basic->ca = 0;
    // The numbers are bit positions in the X.509 KeyUsage string, not masks.
    const bool usageSet = ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) == 1 && // digitalSignature
                          ASN1_BIT_STRING_set_bit(usage.get(), 2, 1) == 1;   // keyEncipherment
    // OBJ_nid2obj returns OpenSSL's built-in objects, which freeing the list leaves intact.
    const bool extendedSet = sk_ASN1_OBJECT_push(extended.get(), OBJ_nid2obj(NID_server_auth)) > 0 &&
                             sk_ASN1_OBJECT_push(extended.get(), OBJ_nid2obj(NID_client_auth)) > 0;
    if (!usageSet || !extendedSet) {
        return false;
    }
    for (const std::string& entry : subjectAltNames) {
        runtime::CHandle<GENERAL_NAME, GENERAL_NAME_free> name(GENERAL_NAME_new());
        if (!name) {
            return false;
        }
        if (entry.starts_with("DNS:")) {
            ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
            if (!dns || ASN1_STRING_set(dns, entry.data() + 4, static_cast<int>(entry.size() - 4)) != 1) {
                ASN1_IA5STRING_free(dns);
                return false;
            }
            // The set0 call hands dns over to name, so from here it is freed with name and must
            // not be freed separately.
            GENERAL_NAME_set0_value(name.get(), GEN_DNS, dns);
        } else {
            ASN1_OCTET_STRING* address = a2i_IPADDRESS(entry.c_str() + 3);
            if (!address) {
                // An address that OpenSSL cannot parse is left out and the certificate is still
                // made; name frees itself.
                continue;
            }
            GENERAL_NAME_set0_value(name.get(), GEN_IPADD, address);
        }
        if (sk_GENERAL_NAME_push(names.get(), name.get()) <= 0) {
            return false;
        }
        // The list owns the entry after a successful push. Without the release it would be freed
        // twice; releasing before the push would leak it on failure.
        name.release();
    }
    // Each call encodes its object into the certificate, so the handles still free their own. The
    // 1 or 0 marks the extension critical or not: basic constraints and key usage are critical,
    // the other two are not.
    return X509_add1_ext_i2d(certificate, NID_basic_constraints, basic.get(), 1, X509V3_ADD_DEFAULT) == 1 &&
           X509_add1_ext_i2d(certificate, NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) == 1 &&
           X509_add1_ext_i2d(certificate, NID_ext_key_usage, extended.get(), 0, X509V3_ADD_DEFAULT) == 1 &&
           X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

// Returns an empty handle as soon as one step fails. The chain's order matters: the issuer is
// copied from the finished subject, and the signature comes last because it covers all the fields
// set before it.
openssl::Certificate selfSignedCertificate(EVP_PKEY* key, std::string_view label) {
    openssl::Certificate certificate(X509_new());
    runtime::CHandle<BIGNUM, BN_free> serial(BN_new());
    if (!certificate || !serial) {
        return nullptr;
    }
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    const bool built =
        X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
        BN_rand(serial.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr &&
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr &&
        X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 825, 0, nullptr) != nullptr &&
        X509_set_pubkey(certificate.get(), key) == 1 &&
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(label.data()),
                                   static_cast<int>(label.size()), -1, 0) == 1 &&
        X509_set_issuer_name(certificate.get(), subject) == 1 &&
        addExtensions(certificate.get(), SubjectAltNames::forThisHost()) &&
        X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    return built ? std::move(certificate) : nullptr;
}

// 48 lower-case hexadecimal digits, NUL-terminated for OpenSSL.
SecretBytes newPassword() {
    SecretBytes random(24);
    if (crypto::fillRandom(random) != 1) {
        throw Error::generationFailed("the secure random source failed");
    }
    static constexpr std::string_view digits = "0123456789abcdef";
    SecretBytes password;
    // Two digits for each of the 24 bytes plus the NUL make 49. Reserving them up front keeps the
    // buffer from moving as it grows.
    password.reserve(2 * random.size() + 1);
    for (std::uint8_t byte : random) {
        // High half first: the byte 0xA7 becomes "a7".
        password.push_back(static_cast<std::uint8_t>(digits[byte >> 4]));
        password.push_back(static_cast<std::uint8_t>(digits[byte & 0x0F]));
    }
    password.push_back(0);
    return password;
}

// Valid only for a password that ends in a NUL, as passwordText and newPassword make it, and only
// while that buffer lives unchanged.
const char* cString(const SecretBytes& password) {
    return reinterpret_cast<const char*>(password.data());
}

} // namespace

fs::path defaultDirectory() {
    return system::applicationSupportDirectory() / "TLS";
}
fs::path defaultIdentityURL() {
    return defaultDirectory() / "server-identity.p12";
}
fs::path defaultPasswordURL() {
    return defaultDirectory() / "server-identity.password";
}
fs::path defaultCertificateURL() {
    return defaultDirectory() / certificateFileName;
}
fs::path defaultPrivateKeyDERURL() {
    return defaultDirectory() / privateKeyFileName;
}

// Gives nothing only when neither the bundle nor the password file exists; every other failure
// throws. Both must be present even when the derived files alone would be enough to load.
std::optional<TLSIdentity> identity(const fs::path& pkcs12URL, const fs::path& passwordURL) {
    const bool hasBundle = fs::exists(pkcs12URL);
    const bool hasPassword = fs::exists(passwordURL);
    if (!hasBundle && !hasPassword) {
        return std::nullopt;
    }
    if (hasBundle != hasPassword) {
        throw Error::incompleteIdentityFiles();
    }
    const fs::path folder = pkcs12URL.parent_path();
    system::makeOwnerOnlyDirectory(folder);
    const fs::path certificateURL = folder / certificateFileName;
    const fs::path keyURL = folder / privateKeyFileName;

    // The password is read only when a derived file is missing, so a normal start does not open
    // the bundle.
    if (!fs::exists(keyURL)) {
        extractPrivateKey(pkcs12URL, readPassword(passwordURL), keyURL);
    }
    if (!fs::exists(certificateURL)) {
        extractCertificate(pkcs12URL, readPassword(passwordURL), certificateURL);
    }
    if (std::optional<TLSIdentity> loaded = identityFromFiles(certificateURL, keyURL)) {
        return loaded;
    }

    // The derived files are unusable (damaged, or a key that is not the certificate's): extract both again.
    const std::optional<SecretBytes> password = passwordText(passwordURL);
    if (!password) {
        throw Error::identityMissing();
    }
    // Failures are swallowed because the load below decides: one file may have been good already,
    // and the pair counts only if it now forms an identity.
    try {
        extractPrivateKey(pkcs12URL, *password, keyURL);
    } catch (const std::exception&) {
    }
    try {
        extractCertificate(pkcs12URL, *password, certificateURL);
    } catch (const std::exception&) {
    }
    if (std::optional<TLSIdentity> rebuilt = identityFromFiles(certificateURL, keyURL)) {
        logger().info("Rebuilt the TLS certificate and key files from the PKCS#12 bundle");
        return rebuilt;
    }
    throw Error::identityMissing();
}

// Generation is tried only when no identity is stored; errors from loading a stored one go to the
// caller. A failed generation is logged and gives nothing.
std::optional<TLSIdentity> defaultIdentity() {
    if (std::optional<TLSIdentity> loaded = identity(defaultIdentityURL(), defaultPasswordURL())) {
        return loaded;
    }
    try {
        return getOrCreateDefaultIdentity("Orvant Server Unattended");
    } catch (const std::exception& error) {
        logger().error("TLS identity generation failed: {}", error.what());
        return std::nullopt;
    }
}

// Returns the stored identity or makes a new one in the default folder. The handlers are tried in
// order, so the two that rethrow must stay ahead of the general one, which would otherwise lead to
// replacing the stored files.
TLSIdentity getOrCreateDefaultIdentity(std::string_view label) {
    try {
        if (std::optional<TLSIdentity> loaded = identity(defaultIdentityURL(), defaultPasswordURL())) {
            return *loaded;
        }
    } catch (const OwnerOnlyFileError& error) {
        // A link, a FIFO or a file others may read in the identity's place: the identity viewers pinned may
        // still be there, so it is never replaced by a new one.
        logger().error("The stored TLS identity is refused and kept: {}", error.what());
        throw;
    } catch (const fs::filesystem_error& error) {
        logger().error("The stored TLS identity cannot be read and is kept: {}", error.what());
        throw;
    } catch (const std::exception& error) {
        logger().error("The stored TLS identity cannot be loaded ({}); generating a new one", error.what());
    }
    // Reached when nothing is stored or when the stored files failed in a way that the last
    // handler accepts, such as a bundle without its password.
    return generateIdentity(defaultDirectory(), label);
}

// Replaces whatever identity the folder holds. The old files are not touched until the new key,
// certificate and bundle all exist in memory, so a failure up to that point leaves them in place.
TLSIdentity generateIdentity(const fs::path& directory, std::string_view label) {
    system::makeOwnerOnlyDirectory(directory);
    const SecretBytes password = newPassword();

    openssl::PKey key(EVP_RSA_gen(3072));
    openssl::Certificate certificate = key ? selfSignedCertificate(key.get(), label) : nullptr;
    if (!certificate) {
        throw Error::generationFailed(failureText("req failed"));
    }
    const std::string name(label);
    // The zeros leave the encryption algorithms and iteration counts to OpenSSL's defaults.
    openssl::Pkcs12 bundle(
        PKCS12_create(cString(password), name.c_str(), key.get(), certificate.get(), nullptr, 0, 0, 0, 0, 0));
    Bytes bundleDER;
    if (bundle) {
        // The first call only measures. The second writes and moves the pointer it is given past
        // the end, hence the separate cursor.
        const int length = i2d_PKCS12(bundle.get(), nullptr);
        bundleDER.resize(static_cast<std::size_t>(std::max(length, 0)));
        unsigned char* cursor = bundleDER.data();
        if (length <= 0 || i2d_PKCS12(bundle.get(), &cursor) != length) {
            // An empty buffer is the sign of failure for the shared check below.
            bundleDER.clear();
        }
    }
    const Bytes pem = TLSIdentityCoding::certificatePEM(certificate.get());
    const SecretBytes keyDER = TLSIdentityCoding::privateKeyDER(key.get());
    if (bundleDER.empty() || pem.empty() || keyDER.empty()) {
        throw Error::generationFailed(failureText("pkcs12 failed"));
    }

    const fs::path bundleURL = directory / "server-identity.p12";
    const fs::path passwordURL = directory / "server-identity.password";
    const fs::path certificateURL = directory / certificateFileName;
    const fs::path keyURL = directory / privateKeyFileName;
    // Old derived files must not outlive their bundle: identity() prefers them, so a stop midway
    // could otherwise serve the old pair beside a new bundle. A failed removal is ignored here and
    // the writes below still run.
    for (const fs::path& file : {bundleURL, passwordURL, certificateURL, keyURL}) {
        try {
            system::removeOwnerOnlyFile(file);
        } catch (const std::exception&) {
        }
    }
    // The source files go first. A stop after the password is written loses nothing, since
    // identity() extracts the other two; a stop between these two writes leaves a bundle alone,
    // which identity() reports as incomplete.
    system::writeOwnerOnlyFileAtomically(bundleURL, bundleDER);
    // Drops the trailing NUL, so 48 of the 49 bytes reach the file; passwordText adds it again on
    // reading.
    system::writeOwnerOnlyFileAtomically(passwordURL, ByteView(password).first(password.size() - 1));
    system::writeOwnerOnlyFileAtomically(certificateURL, pem);
    system::writeOwnerOnlyFileAtomically(keyURL, keyDER);

    // Read back from disk, so an identity that could not be loaded on the next start is reported
    // now.
    std::optional<TLSIdentity> installed = identityFromFiles(certificateURL, keyURL);
    if (!installed) {
        throw Error::identityMissing();
    }
    logger().info("Generated a new TLS identity \"{}\" with fingerprint {}", name,
                  TLSIdentityInspector::sha256Fingerprint(*installed));
    return *installed;
}

} // namespace orvant::PKCS12TLSIdentityLoader
