/*
 * Runs two file-backed stores, one for the password verifier and one for a UTF-8 secret, against
 * real files in a temporary home. The tests save through a store and look at the bytes or
 * permission bits on disk, or they plant bytes with writeOwnerOnlyFileAtomically and let load()
 * judge them. A missing file loads as nullopt, while damaged content is an error.
 */
#include "platform/runtime/testing/ExpectError.h"
#include "platform/system/OwnerOnlyFile.h"
#include "security/FilePasswordVerifierStore.h"
#include "security/FileUTF8SecretStore.h"
#include "security/KeychainStoreError.h"
#include "security/tests/TemporaryHome.h"
#include "security/tests/TestBytes.h"

#include <gtest/gtest.h>
#include <numeric>
#include <sys/stat.h>

namespace orvant {
namespace {

namespace fs = std::filesystem;
using testing::bytesFromHex;
using testing::expectError;

// The mask drops the file type but keeps set-user-ID, set-group-ID and sticky, so a comparison
// with 0600 rules those three out as well.
unsigned mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

Bytes sequence(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The salt runs from 10 to 1F and the key from A0 to BF in hex; with no byte in common, swapped or
// shifted fields show up.
const PasswordVerifier knownVerifier(sequence(16, 0x10), PasswordVerifier::defaultIterations,
                                     sequence(32, 0xA0));

class CredentialStoreTest : public ::testing::Test {
protected:
    testing::TemporaryHome home_;
    // Built from home_, so it must be declared after it: members are initialised in the order of
    // their declaration.
    fs::path folder_ = home_.path() / "support" / "Orvant";
};

TEST_F(CredentialStoreTest, VerifierRoundTripsAsItsExact53ByteRecord) {
    const FilePasswordVerifierStore store(folder_ / "verifier");
    store.save(knownVerifier);

    const Bytes record = testing::fileBytes(store.fileURL());
    // 01, then 210,000 iterations as the big-endian number 00033450; with salt and key that makes
    // 5 + 16 + 32 = 53 bytes.
    Bytes expected = bytesFromHex("0100033450");
    expected.insert(expected.end(), knownVerifier.salt().begin(), knownVerifier.salt().end());
    expected.insert(expected.end(), knownVerifier.derivedKey().begin(), knownVerifier.derivedKey().end());
    EXPECT_EQ(record, expected);
    EXPECT_EQ(store.load(), knownVerifier);
}

TEST_F(CredentialStoreTest, MalformedRecordsAreRejectedAndLeftAsTheyAre) {
    const FilePasswordVerifierStore store(folder_ / "verifier");
    store.save(knownVerifier);
    const Bytes good = testing::fileBytes(store.fileURL());
    // Overwrites bytes in a copy of the good record, so the length stays 53 and the patched field
    // alone is wrong. The patch must end within the record.
    auto with = [&](std::size_t offset, const char* hex) {
        Bytes record = good;
        const Bytes patch = bytesFromHex(hex);
        std::copy(patch.begin(), patch.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
        return record;
    };
    Bytes longer = good;
    longer.push_back(0);
    const Bytes records[] = {
        Bytes(good.begin(), good.end() - 1),
        longer,
        with(0, "00"),
        with(0, "02"),
        with(1, "00000000"),
        with(1, "004C4B41"), // 5,000,001
        {},
    };
    for (const Bytes& record : records) {
        system::writeOwnerOnlyFileAtomically(store.fileURL(), record);
        expectError([&] { store.load(); }, KeychainStoreError::malformedRecord());
        EXPECT_EQ(testing::fileBytes(store.fileURL()), record);
    }
    system::writeOwnerOnlyFileAtomically(store.fileURL(), with(1, "004C4B40")); // 5,000,000 is allowed
    EXPECT_EQ(store.load()->iterations(), 5'000'000u);
}

TEST_F(CredentialStoreTest, SaveNarrowsFolderAndFileAlsoWhenTheyExistedWider) {
    const FilePasswordVerifierStore verifiers(folder_ / "verifier");
    const FileUTF8SecretStore secrets(folder_ / "secret");
    verifiers.save(knownVerifier);
    secrets.save("first");
    // The first saves created everything; after opening it all to 0777, only the second saves can
    // have narrowed it.
    fs::permissions(folder_, fs::perms::all, fs::perm_options::replace);
    fs::permissions(verifiers.fileURL(), fs::perms::all, fs::perm_options::replace);
    fs::permissions(secrets.fileURL(), fs::perms::all, fs::perm_options::replace);

    verifiers.save(knownVerifier);
    secrets.save("second");

    EXPECT_EQ(mode(folder_), 0700u);
    EXPECT_EQ(mode(verifiers.fileURL()), 0600u);
    EXPECT_EQ(mode(secrets.fileURL()), 0600u);
    EXPECT_EQ(secrets.load(), "second");
}

TEST_F(CredentialStoreTest, MissingFilesLoadAsNothingAndDeleteQuietly) {
    const FilePasswordVerifierStore verifiers(folder_ / "verifier");
    const FileUTF8SecretStore secrets(folder_ / "secret");
    EXPECT_EQ(verifiers.load(), std::nullopt);
    EXPECT_EQ(secrets.load(), std::nullopt);
    // Removing what is not there counts as success, so callers need no check first.
    EXPECT_NO_THROW(verifiers.remove());
    EXPECT_NO_THROW(secrets.remove());

    verifiers.save(knownVerifier);
    secrets.save("x");
    verifiers.remove();
    secrets.remove();
    EXPECT_FALSE(fs::exists(verifiers.fileURL()));
    EXPECT_FALSE(fs::exists(secrets.fileURL()));
}

TEST_F(CredentialStoreTest, SecretsRoundTripByteForByteAndMustBeUTF8) {
    const FileUTF8SecretStore store(folder_ / "secret");
    for (const std::string secret : {"pässwörd ✓ 🔑\n", ""}) {
        store.save(secret);
        // Comparing with the secret's own bytes shows that nothing is added, such as a line end or
        // a terminator.
        EXPECT_EQ(testing::fileBytes(store.fileURL()), Bytes(secret.begin(), secret.end()));
        EXPECT_EQ(store.load(), secret);
    }
    // FF occurs nowhere in UTF-8, and C0 AF is an overlong form of the slash, which UTF-8 forbids.
    // The first is caught by load(), the second by save().
    system::writeOwnerOnlyFileAtomically(store.fileURL(), bytesFromHex("FF"));
    expectError([&] { store.load(); }, KeychainStoreError::malformedSecret());
    expectError([&] { store.save("\xC0\xAF"); }, KeychainStoreError::malformedSecret());
}

TEST(KeychainStoreErrorTest, DescribesItself) {
    EXPECT_STREQ(KeychainStoreError::malformedRecord().what(),
                 "Password verifier record is malformed");
    EXPECT_STREQ(KeychainStoreError::malformedSecret().what(), "Stored secret is not valid UTF-8");
}

} // namespace
} // namespace orvant
