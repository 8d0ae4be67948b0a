/*
 * Exercises the host's TLS identity on disk: a PKCS#12 bundle, its password file, and a PEM
 * certificate and DER key that can be rebuilt from the bundle. One stock identity is generated for
 * the suite; most tests copy it into their own home, change a file and load again. Depending on
 * the change, the files are used as they are, derived files are rebuilt, the load fails, or
 * getOrCreateDefaultIdentity makes a new identity. A link, a FIFO or a key that others can read is
 * refused and left in place.
 */
#include "platform/runtime/testing/ExpectError.h"
#include "platform/system/OwnerOnlyFile.h"
#include "security/CertificateFingerprint.h"
#include "security/OpenSSLHandles.h"
#include "security/PKCS12TLSIdentityLoader.h"
#include "security/SubjectAltNames.h"
#include "security/TLSIdentityInspector.h"
#include "security/tests/TemporaryHome.h"
#include "security/tests/TestBytes.h"

#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <regex>
#include <sys/stat.h>

namespace orvant {
namespace {

namespace fs = std::filesystem;
namespace Loader = PKCS12TLSIdentityLoader;
using Error = PKCS12TLSIdentityLoaderError;
using testing::bytesOf;

const std::string label = "Orvant Test Host";

unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Rewrites an existing file in place, so it keeps its mode. The temporary stream is closed at the
// end of the statement, so the text is written out before the next line runs.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const fs::path& path) {
    const auto bytes = testing::fileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Asks the loader for the paths on each call, so they follow the home of the running test.
std::vector<fs::path> identityFiles() {
    return {Loader::defaultIdentityURL(), Loader::defaultPasswordURL(), Loader::defaultCertificateURL(),
            Loader::defaultPrivateKeyDERURL()};
}

// Spells the certificate's alternative names the way SubjectAltNames does, so the two lists can be
// compared. Without the extension the handle is null and the result is empty.
std::vector<std::string> subjectAltNamesOf(X509* certificate) {
    runtime::CHandle<GENERAL_NAMES, GENERAL_NAMES_free> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    std::vector<std::string> entries;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        int type = 0;
        const auto* value = static_cast<const ASN1_STRING*>(GENERAL_NAME_get0_value(name, &type));
        const std::string raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                              ASN1_STRING_length(value));
        if (type == GEN_DNS) {
            entries.push_back("DNS:" + raw);
        } else if (type == GEN_IPADD) {
            char text[INET6_ADDRSTRLEN] = {};
            // Four raw bytes are an IPv4 address and other lengths are taken as IPv6: 7F 00 00 01
            // becomes IP:127.0.0.1.
            inet_ntop(raw.size() == 4 ? AF_INET : AF_INET6, raw.data(), text, sizeof text);
            entries.push_back(std::string("IP:") + text);
        }
    }
    return entries;
}

std::string commonName(X509* certificate) {
    // Zero-filled, so a subject without a common name gives an empty string.
    char text[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text, sizeof text);
    return text;
}

// A generated identity is reused by every test that only needs some identity: RSA 3072 keys are slow.
class TLSIdentityTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The identity goes straight into the stock
    // folder, not into the default directory.
    static void SetUpTestSuite() {
        stock_ = new testing::TemporaryHome();
        Loader::generateIdentity(stock_->path(), label);
    }
    static void TearDownTestSuite() {
        delete stock_;
        stock_ = nullptr;
    }

    // Installs the stock identity as the default one in this test's home.
    void installStock() {
        fs::create_directories(Loader::defaultDirectory());
        for (const fs::path& file : identityFiles()) {
            // Overwriting lets a loop call this again to undo the damage of the round before.
            // copy_file carries the permissions over, so the copies are as narrow as the stock
            // files.
            fs::copy_file(stock_->path() / file.filename(), file, fs::copy_options::overwrite_existing);
        }
    }

    // Decodes the stock PEM file and hashes its DER form; tests compare the result with a loaded
    // identity to see whether it is still the stock one.
    std::string stockFingerprint() const {
        return CertificateFingerprint::ofCertificateDER(
                   *base64Body(readText(stock_->path() / "server-certificate.pem")))
            .hex();
    }

    // Parses the PEM text and gives the certificate's DER bytes, or nullopt if no certificate can
    // be read. The memory BIO reads from pem without copying it, so pem has to outlive the BIO.
    static std::optional<std::vector<std::uint8_t>> base64Body(const std::string& pem) {
        openssl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        openssl::Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate) {
            return std::nullopt;
        }
        // A null pointer makes i2d_X509 allocate the buffer, which has to be released with
        // OPENSSL_free once it is copied.
        unsigned char* der = nullptr;
        const int length = i2d_X509(certificate.get(), &der);
        std::vector<std::uint8_t> bytes(der, der + length);
        OPENSSL_free(der);
        return bytes;
    }

    testing::TemporaryHome home_;
    static testing::TemporaryHome* stock_;
};

testing::TemporaryHome* TLSIdentityTest::stock_ = nullptr;

TEST_F(TLSIdentityTest, GeneratesOwnerOnlyFilesAndTheCertificateAsSpecified) {
    // With no files at all the result is empty and not an error, unlike an incomplete set.
    EXPECT_FALSE(Loader::identity(Loader::defaultIdentityURL(), Loader::defaultPasswordURL()));

    const TLSIdentity identity = Loader::getOrCreateDefaultIdentity(label);

    EXPECT_EQ(mode(Loader::defaultDirectory()), 0700u);
    for (const fs::path& file : identityFiles()) {
        EXPECT_EQ(mode(file), 0600u) << file;
    }
    X509* certificate = identity.certificate();
    EXPECT_EQ(X509_get_version(certificate), X509_VERSION_3);
    EXPECT_EQ(EVP_PKEY_get_bits(identity.privateKey()), 3072);
    EXPECT_TRUE(EVP_PKEY_is_a(identity.privateKey(), "RSA"));
    EXPECT_EQ(X509_get_signature_nid(certificate), NID_sha256WithRSAEncryption);
    int days = -1, seconds = -1;
    ASSERT_EQ(
        ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate), X509_get0_notAfter(certificate)),
        1);
    EXPECT_EQ(days, 825);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(commonName(certificate), label);
    EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate)), 1);
    // Subject and issuer are the same name, as in a self-signed certificate.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)), 0);
    EXPECT_EQ(subjectAltNamesOf(certificate), SubjectAltNames::forThisHost());

    // Critical basic constraints (no CA) and key usage, server and client authentication.
    const int basicIndex = X509_get_ext_by_NID(certificate, NID_basic_constraints, -1);
    // -1 starts the search at the first extension. A negative result means not found, so both are
    // checked before X509_get_ext uses them as an index.
    const int usageIndex = X509_get_ext_by_NID(certificate, NID_key_usage, -1);
    ASSERT_GE(basicIndex, 0);
    ASSERT_GE(usageIndex, 0);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate, basicIndex)), 1);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate, usageIndex)), 1);
    EXPECT_EQ(X509_check_ca(certificate), 0);
    // Compared for equality, so an extra usage bit fails the test just as a missing one does.
    EXPECT_EQ(X509_get_key_usage(certificate),
              static_cast<std::uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
    EXPECT_EQ(X509_get_extended_key_usage(certificate),
              static_cast<std::uint32_t>(XKU_SSL_SERVER | XKU_SSL_CLIENT));
    EXPECT_EQ(X509_get_extension_flags(certificate) & EXFLAG_INVALID, 0u);

    // The password file is 48 lower-case digits with no line end and opens the bundle, named by the label.
    const std::string password = readText(Loader::defaultPasswordURL());
    EXPECT_TRUE(std::regex_match(password, std::regex("[0-9a-f]{48}")));
    const auto bundleDER = testing::fileBytes(Loader::defaultIdentityURL());
    // d2i_PKCS12 moves the pointer it is given, so it gets a separate one.
    const unsigned char* cursor = bundleDER.data();
    openssl::Pkcs12 bundle(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bundleDER.size())));
    ASSERT_TRUE(bundle);
    EVP_PKEY* key = nullptr;
    X509* bundled = nullptr;
    ASSERT_EQ(PKCS12_parse(bundle.get(), password.c_str(), &key, &bundled, nullptr), 1);
    // PKCS12_parse hands over ownership of key and certificate; the handles free them even if a
    // later assertion returns early.
    openssl::PKey ownedKey(key);
    openssl::Certificate ownedCertificate(bundled);
    EXPECT_EQ(X509_cmp(bundled, certificate), 0);
    EXPECT_EQ(EVP_PKEY_eq(key, identity.privateKey()), 1);
    int nameLength = 0;
    // PKCS12_parse passes the bundle's friendly name on as the certificate's alias, with its
    // length given separately.
    ASSERT_NE(X509_alias_get0(bundled, &nameLength), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(X509_alias_get0(bundled, nullptr)), nameLength),
              label);

    // The key file is PKCS#1 RSAPrivateKey: SEQUENCE { INTEGER 0, INTEGER modulus, ... }.
    const auto keyDER = testing::fileBytes(Loader::defaultPrivateKeyDERURL());
    ASSERT_GT(keyDER.size(), 10u);
    // Skips the outer SEQUENCE header. If the top bit of the second byte is set, its low seven
    // bits count the length bytes that follow: 30 82 xx xx gives 2 + 2 = 4. At that place stands
    // 02 01 00, the INTEGER 0, and three bytes further on the tag of the modulus.
    const std::size_t afterHeader = keyDER[1] & 0x80 ? 2 + (keyDER[1] & 0x7F) : 2;
    EXPECT_EQ(keyDER[afterHeader], 0x02);
    EXPECT_EQ(keyDER[afterHeader + 3], 0x02) << "a PKCS#8 key would carry an algorithm SEQUENCE here";

    // The fingerprint is SHA-256 of the DER certificate in the colon form.
    const std::string fingerprint = TLSIdentityInspector::sha256Fingerprint(identity);
    EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")));
    EXPECT_EQ(fingerprint, CertificateFingerprint::ofCertificateDER(identity.certificateDER()).hex());

    // The stored identity is used again, not replaced.
    EXPECT_EQ(TLSIdentityInspector::sha256Fingerprint(Loader::getOrCreateDefaultIdentity("Other")),
              fingerprint);
}

TEST_F(TLSIdentityTest, RecreatesDeletedDerivedFilesFromTheBundle) {
    for (const fs::path& derived : {Loader::defaultPrivateKeyDERURL(), Loader::defaultCertificateURL()}) {
        installStock();
        // The added line end must be trimmed, or the password would not open the bundle from which
        // the deleted file is rebuilt.
        writeText(Loader::defaultPasswordURL(), readText(Loader::defaultPasswordURL()) + "\n");
        fs::remove(derived);

        const auto identity = Loader::identity(Loader::defaultIdentityURL(), Loader::defaultPasswordURL());

        ASSERT_TRUE(identity) << derived;
        EXPECT_EQ(TLSIdentityInspector::sha256Fingerprint(*identity), stockFingerprint());
        EXPECT_EQ(mode(derived), 0600u);
    }
}

TEST_F(TLSIdentityTest, LoadsFromTheDerivedFilesAloneAndNarrowsTheFolder) {
    installStock();
    // The password is overwritten, so the key and certificate files have to be enough. The folder
    // is then opened to everyone, and the load itself must narrow it.
    writeText(Loader::defaultPasswordURL(), "");
    fs::permissions(Loader::defaultDirectory(), fs::perms::all, fs::perm_options::replace);

    const auto identity = Loader::identity(Loader::defaultIdentityURL(), Loader::defaultPasswordURL());

    ASSERT_TRUE(identity);
    EXPECT_EQ(TLSIdentityInspector::sha256Fingerprint(*identity), stockFingerprint());
    EXPECT_EQ(mode(Loader::defaultDirectory()), 0700u);
}

// The stock key with one private parameter changed and still well-formed DER: its public half still
// matches the certificate, yet it cannot sign.
std::vector<std::uint8_t> damagedPrivateHalf(const fs::path& keyFile, const char* damagedParameter) {
    // Takes the key apart into its eight numbers, changes one and builds a new key from them. The
    // modulus and public exponent are not among the numbers the tests damage, which is why the
    // public half still matches.
    const auto der = testing::fileBytes(keyFile);
    const unsigned char* cursor = der.data();
    openssl::PKey key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size())));
    runtime::CHandle<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
    // The builder keeps pointers to the numbers, so they must stay alive until
    // OSSL_PARAM_BLD_to_param has copied them.
    std::vector<runtime::CHandle<BIGNUM, BN_free>> values;
    for (const char* name :
         {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1,
          OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
          OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
        BIGNUM* value = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), name, &value), 1) << name;
        values.emplace_back(value);
        if (std::string_view(name) == damagedParameter) {
            // Adding 2 keeps an odd value odd, so a changed prime or exponent does not stand out
            // by being even.
            BN_add_word(value, 2);
        }
        OSSL_PARAM_BLD_push_BN(builder.get(), name, value);
    }
    runtime::CHandle<OSSL_PARAM, OSSL_PARAM_free> params(
        OSSL_PARAM_BLD_to_param(builder.get()));
    openssl::PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* damaged = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(context.get()), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(context.get(), &damaged, EVP_PKEY_KEYPAIR, params.get()), 1);
    openssl::PKey owned(damaged);
    unsigned char* out = nullptr;
    // For an RSA key this writes the PKCS#1 form, the same as in the stored key file.
    const int length = i2d_PrivateKey(damaged, &out);
    std::vector<std::uint8_t> result(out, out + length);
    OPENSSL_free(out);
    return result;
}

void expectDefaultLoadFails(const Error& expected) {
    testing::expectError([] { Loader::identity(Loader::defaultIdentityURL(), Loader::defaultPasswordURL()); },
                         expected);
}

TEST_F(TLSIdentityTest, RebuildsUnusableDerivedFiles) {
    // A key that is not the certificate's, and a certificate file with a foreign line before its body.
    openssl::PKey foreign(EVP_RSA_gen(2048));
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(foreign.get(), &der);
    const std::vector<std::uint8_t> foreignDER(der, der + length);
    OPENSSL_free(der);

    // Kept as functions because each round first puts the stock files back and only then applies
    // one damage.
    std::vector<std::function<void()>> damages = {
        [&] { system::writeOwnerOnlyFileAtomically(Loader::defaultPrivateKeyDERURL(), foreignDER); },
        [&] {
            writeText(Loader::defaultCertificateURL(),
                      "Bag Attributes\n" + readText(Loader::defaultCertificateURL()));
        },
        [&] { writeText(Loader::defaultPrivateKeyDERURL(), "not a key"); },
    };
    for (const char* parameter : {OSSL_PKEY_PARAM_RSA_D, OSSL_PKEY_PARAM_RSA_FACTOR1,
                                  OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
        // Read from the stock folder, as installStock has not run yet at this point.
        const auto damagedDER = damagedPrivateHalf(stock_->path() / "server-key.der", parameter);
        // Captured by value: damagedDER ends with this turn of the loop, before the function runs.
        // foreignDER lives to the end of the test, so the functions above can refer to it.
        damages.push_back([damagedDER] {
            system::writeOwnerOnlyFileAtomically(Loader::defaultPrivateKeyDERURL(), damagedDER);
        });
    }
    for (const auto& damage : damages) {
        installStock();
        damage();

        const auto identity = Loader::identity(Loader::defaultIdentityURL(), Loader::defaultPasswordURL());

        ASSERT_TRUE(identity);
        EXPECT_EQ(TLSIdentityInspector::sha256Fingerprint(*identity), stockFingerprint());
        // This compares the public halves only, so a key with a damaged private half would pass;
        // the byte comparison with the stock key below covers that case.
        EXPECT_EQ(X509_check_private_key(identity->certificate(), identity->privateKey()), 1);
        EXPECT_EQ(readText(Loader::defaultCertificateURL()),
                  readText(stock_->path() / "server-certificate.pem"));
        EXPECT_EQ(testing::fileBytes(Loader::defaultPrivateKeyDERURL()),
                  testing::fileBytes(stock_->path() / "server-key.der"));
    }
    // Without a readable password nothing can be rebuilt.
    installStock();
    system::writeOwnerOnlyFileAtomically(Loader::defaultPrivateKeyDERURL(), foreignDER);
    // Both derived files exist but do not belong together, so the error is identityMissing. In the
    // next test the key file is absent, and there a blank password gives malformedPassword.
    writeText(Loader::defaultPasswordURL(), " \n");
    expectDefaultLoadFails(Error::identityMissing());
}

TEST_F(TLSIdentityTest, ReportsIncompleteFilesAndMalformedPasswords) {
    installStock();
    // Key and certificate files are intact here, yet a missing password file is an error, while a
    // blank one does no harm as long as those two are usable.
    fs::remove(Loader::defaultPasswordURL());
    expectDefaultLoadFails(Error::incompleteIdentityFiles());

    for (const std::string& password : {std::string(" \r\n\t"), std::string("\xFF\xFE")}) {
        installStock();
        // Without the key file the loader needs the bundle and so the password; with it, the
        // derived files would load and the bad password would go unreported.
        fs::remove(Loader::defaultPrivateKeyDERURL());
        writeText(Loader::defaultPasswordURL(), password);
        expectDefaultLoadFails(Error::malformedPassword());
    }
}

TEST_F(TLSIdentityTest, ReplacesAnIdentityThatCannotBeLoaded) {
    installStock();
    // Only the bundle will remain, and without its password nothing can be recovered from it.
    fs::remove(Loader::defaultPasswordURL());
    fs::remove(Loader::defaultCertificateURL());
    fs::remove(Loader::defaultPrivateKeyDERURL());

    const TLSIdentity identity = Loader::getOrCreateDefaultIdentity("Replacement");

    EXPECT_NE(TLSIdentityInspector::sha256Fingerprint(identity), stockFingerprint());
    EXPECT_EQ(commonName(identity.certificate()), "Replacement");
    for (const fs::path& file : identityFiles()) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    // A second load must give the same identity, which shows that the files written match the
    // identity returned.
    const auto reloaded = Loader::defaultIdentity();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(TLSIdentityInspector::sha256Fingerprint(*reloaded),
              TLSIdentityInspector::sha256Fingerprint(identity));
}

// A certificate or key replaced by a link or a FIFO once made a new identity silently, so pinned viewers
// refused the host; now the stored identity stays as it is and the load fails with the reason.
TEST_F(TLSIdentityTest, AnIdentityFileThatCannotBeReadSafelyIsRefusedAndKept) {
    // The link made below leads to a valid certificate, so the refusal is about the link and not
    // the content.
    const fs::path copy = home_.path() / "certificate-copy.pem";
    fs::copy_file(stock_->path() / "server-certificate.pem", copy);
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"certificate link", [&] {
             fs::remove(Loader::defaultCertificateURL());
             fs::create_symlink(copy, Loader::defaultCertificateURL());
         }},
        {"key FIFO", [&] {
             fs::remove(Loader::defaultPrivateKeyDERURL());
             // Inside a lambda, ASSERT_EQ leaves only the lambda and not the test.
             ASSERT_EQ(::mkfifo(Loader::defaultPrivateKeyDERURL().c_str(), 0600), 0);
         }},
        {"key readable by others", [&] {
             fs::permissions(Loader::defaultPrivateKeyDERURL(), fs::perms(0644), fs::perm_options::replace);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // installStock alone could not undo the last round: copy_file would write through the link
        // into the copy, and it refuses a FIFO as its target.
        fs::remove_all(Loader::defaultDirectory());
        installStock();
        change();
        // symlink_status looks at the link itself and opens nothing, so it can tell a link or FIFO
        // from a regular file put in its place.
        const auto changedType = [] {
            return std::pair(fs::symlink_status(Loader::defaultCertificateURL()).type(),
                             fs::symlink_status(Loader::defaultPrivateKeyDERURL()).type());
        };
        const auto before = changedType();
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(Loader::getOrCreateDefaultIdentity("Replacement"), OwnerOnlyFileError);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("The stored TLS identity is refused"), std::string::npos);
        EXPECT_EQ(changedType(), before);
        EXPECT_EQ(readText(Loader::defaultIdentityURL()), readText(stock_->path() / "server-identity.p12"));
    }
}

TEST(SubjectAltNamesTest, ListsNamesThenLoopbackThenEachInterfaceAddressOnce) {
    EXPECT_EQ(SubjectAltNames::entries(
                  "studio", {"127.0.0.1", "192.168.1.20", "fe80::1%en0", "::1", "192.168.1.20", "fe80::1"}),
              (std::vector<std::string>{"DNS:localhost", "DNS:*.local", "DNS:studio", "IP:127.0.0.1",
                                        "IP:::1", "IP:192.168.1.20", "IP:fe80::1"}));
    // A dotted name also gives its first part under .local: studio.example.org adds studio.local.
    EXPECT_EQ(SubjectAltNames::entries("studio.example.org", {}),
              (std::vector<std::string>{"DNS:localhost", "DNS:*.local", "DNS:studio.example.org",
                                        "DNS:studio.local", "IP:127.0.0.1", "IP:::1"}));
    EXPECT_EQ(SubjectAltNames::entries("", {})[2], "IP:127.0.0.1");
}

TEST(TLSIdentityErrorsTest, DescribeThemselves) {
    const std::pair<Error, std::string> cases[] = {
        {Error::importFailed(-25264), "PKCS#12 import failed with Security status -25264"},
        {Error::generationFailed("boom"), "TLS identity generation failed: boom"},
        {Error::incompleteIdentityFiles(), "PKCS#12 identity or password file is missing"},
        {Error::malformedPassword(), "PKCS#12 password file is malformed"},
        {Error::identityMissing(), "PKCS#12 did not contain a TLS identity"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.what(), text);
    }
}

} // namespace
} // namespace orvant
