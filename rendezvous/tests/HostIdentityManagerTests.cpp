/*
 * Checks the life of the host's Ed25519 key, from its creation and its 32-byte file to the cached
 * copy and the reset, and the signatures made with it. A manager reads or creates the key on first
 * use and then keeps it. A second manager on the same folder starts with nothing cached, so it
 * stands for a restart and shows what is really on disk. Failures to read or store come out as
 * HostIdentityError and are not remembered, so the same manager works once the cause is gone.
 */
#include "edition/AppEditionConfig.h"
#include "rendezvous/HostIdentityError.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/tests/HostFiles.h"
#include "security/Base64.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace orvant {
namespace {

namespace fs = std::filesystem;
using testing::fileText;
using testing::permissionBits;
using testing::writeFile;

class HostIdentityManagerTest : public ::testing::Test {
protected:
    // Each call makes a new manager with an empty cache; the key file is not touched until a key
    // is asked for.
    HostIdentityManager manager(std::string_view account = HostIdentityManager::defaultAccount) const {
        return HostIdentityManager(account, folder_.path());
    }
    fs::path keyFile() const { return folder_.path() / "host_identity.key"; }

    testing::TemporaryFolder folder_;
};

TEST_F(HostIdentityManagerTest, TheChallengeTextIsTheLabelAndTheProofFields) {
    const std::string& label = AppEditionConfig::relayProofLabel();
    // The label ends with its own separator, so the fields follow it directly.
    EXPECT_EQ(label.size(), 21u);
    EXPECT_EQ(label.back(), '|');
    // Blanks in the device ID are dropped, so both spellings sign the same text.
    EXPECT_EQ(HostIdentityManager::canonicalChallengeMessage("294 414 422", "abc", 42),
              label + "294414422|abc|42");
    EXPECT_EQ(HostIdentityManager::canonicalChallengeMessage("294414422", "abc", 42),
              label + "294414422|abc|42");
    // A '|' inside a field is not escaped. The number is the largest 64-bit value, which a signed
    // conversion would print as -1.
    EXPECT_EQ(HostIdentityManager::canonicalChallengeMessage("294414422", "n|1", 18446744073709551615u),
              label + "294414422|n|1|18446744073709551615");
}

TEST_F(HostIdentityManagerTest, ASignedChallengeVerifiesInEveryBase64FormAndOnlyForItsFields) {
    HostIdentityManager identity = manager();
    const std::string signature = identity.signChallenge("294 414 422", "abc", 42);
    const Ed25519PrivateKey::PublicKey publicKey = identity.getPublicKeyRaw();
    // A signature has 64 bytes, which is 86 Base64 characters without padding; the key's 32 bytes
    // below make 43.
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_EQ(identity.getPublicKeyBase64URL(), base64::encodeURL(publicKey));
    EXPECT_EQ(identity.getPublicKeyBase64URL().size(), 43u);

    const std::string standard = base64::encode(*base64::decodeURL(signature));
    // The URL-safe form without padding, the same with padding, and the standard alphabet must all
    // verify.
    for (const std::string& form : {signature, signature + "==", standard}) {
        EXPECT_TRUE(HostIdentityManager::verifyChallengeSignature(form, publicKey, "294414422", "abc", 42))
            << form;
    }
    // Each check changes one thing. Text that is no Base64 and a key of 31 bytes must give false,
    // not an exception.
    EXPECT_FALSE(HostIdentityManager::verifyChallengeSignature(signature, publicKey, "294414422", "abc", 43));
    EXPECT_FALSE(HostIdentityManager::verifyChallengeSignature(signature, publicKey, "294414423", "abc", 42));
    EXPECT_FALSE(
        HostIdentityManager::verifyChallengeSignature("not*base64", publicKey, "294414422", "abc", 42));
    EXPECT_FALSE(
        HostIdentityManager::verifyChallengeSignature(signature, Bytes(31, 1), "294414422", "abc", 42));

    // sign takes the bytes as they are: the signature verifies against them without the label.
    const Ed25519PrivateKey::Signature raw = identity.sign(asBytes("handshake bytes"));
    EXPECT_TRUE(verifyEd25519(publicKey, asBytes("handshake bytes"), raw));
    EXPECT_FALSE(verifyEd25519(publicKey, asBytes("handshake bytez"), raw));
}

TEST_F(HostIdentityManagerTest, TheKeyIsStoredOwnerOnlyAndSurvivesARestart) {
    const Ed25519PrivateKey::PublicKey first = manager().getPublicKeyRaw();
    EXPECT_EQ(fs::file_size(keyFile()), 32u);
    EXPECT_EQ(permissionBits(keyFile()), 0600u);
    // A new manager has to read the file to arrive at the same key.
    EXPECT_EQ(manager().getPublicKeyRaw(), first);
    // Each account has a file of its own, which appears only when that account's key is first
    // used.
    EXPECT_FALSE(fs::exists(folder_.path() / "host_identity_relay.key"));
    manager("relay").getPublicKeyRaw();
    EXPECT_EQ(fs::file_size(folder_.path() / "host_identity_relay.key"), 32u);
}

TEST_F(HostIdentityManagerTest, AKeyFileOfAnotherLengthIsReplaced) {
    // Nothing, one byte short and one byte over: only exactly 32 bytes count as a key. These files
    // can be read, so they are replaced, unlike the unreadable ones in the next test.
    for (std::size_t length : {0u, 31u, 33u}) {
        writeFile(keyFile(), std::string(length, 'k'));
        ::testing::internal::CaptureStderr();
        manager().getPublicKeyRaw();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::file_size(keyFile()), 32u) << length;
        EXPECT_EQ(permissionBits(keyFile()), 0600u);
    }
}

TEST_F(HostIdentityManagerTest, AKeyFileThatCannotBeReadFailsEachCallAndIsNeverReplaced) {
    // Has the right length for a key, so the length cannot be the reason for the refusal.
    const std::string planted(32, 'k');
    for (const testing::UnreadablePlant plant :
         {testing::UnreadablePlant::folder, testing::UnreadablePlant::openToOthers}) {
        SCOPED_TRACE(static_cast<int>(plant));
        testing::plantUnreadable(keyFile(), plant, planted);
        HostIdentityManager identity = manager();
        ::testing::internal::CaptureStderr();
        // The second call shows that the first neither put a new key in place nor cached one.
        for (int call = 0; call < 2; ++call) {
            try {
                identity.signChallenge("294414422", "abc", 42);
                // Reached only when nothing was thrown.
                ADD_FAILURE() << "signed without a key";
            } catch (const HostIdentityError& error) {
                EXPECT_EQ(error.errorCase(), HostIdentityError::Case::unreadableKeyFile);
                EXPECT_TRUE(error.description().starts_with("Host identity key file cannot be read: "))
                    << error.what();
            }
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(testing::stillPlanted(keyFile(), plant, planted));

        // The next call reads again.
        fs::remove_all(keyFile());
        // The same manager that failed twice now creates a key, and a new one reads it back from
        // the file.
        const Ed25519PrivateKey::PublicKey created = identity.getPublicKeyRaw();
        EXPECT_EQ(manager().getPublicKeyRaw(), created);
        // Leaves the place empty for the next plant.
        fs::remove(keyFile());
    }
}

TEST_F(HostIdentityManagerTest, AKeyThatCannotBeStoredIsReportedAndNotCached) {
    const fs::path folder = folder_.path() / "keys";
    // The link leads nowhere, so no file can be written through it.
    fs::create_directory_symlink(folder_.path() / "nowhere", folder);
    HostIdentityManager identity(HostIdentityManager::defaultAccount, folder);
    try {
        identity.getPublicKeyRaw();
        ADD_FAILURE() << "a key that was not stored";
    } catch (const HostIdentityError& error) {
        EXPECT_EQ(error.errorCase(), HostIdentityError::Case::keyNotStored) << error.what();
    }
    fs::remove(folder);
    // With the link gone the folder can be made. The second manager reading the same key proves it
    // was stored this time.
    const Ed25519PrivateKey::PublicKey stored = identity.getPublicKeyRaw();
    EXPECT_EQ(HostIdentityManager(HostIdentityManager::defaultAccount, folder).getPublicKeyRaw(), stored);
}

TEST_F(HostIdentityManagerTest, TheCachedKeyOutlivesItsFileUntilReset) {
    HostIdentityManager identity = manager();
    const Ed25519PrivateKey::PublicKey first = identity.getPublicKeyRaw();
    fs::remove(keyFile());
    EXPECT_EQ(identity.getPublicKeyRaw(), first);
    // Using the cached key does not write the file again.
    EXPECT_FALSE(fs::exists(keyFile()));

    // Drops the cached key. Its file is already gone, so the next use has to make and store a
    // different one.
    identity.resetIdentity();
    EXPECT_NE(identity.getPublicKeyRaw(), first);
    EXPECT_TRUE(fs::exists(keyFile()));
}

TEST_F(HostIdentityManagerTest, ConcurrentFirstUsesMakeOneKey) {
    HostIdentityManager identity = manager();
    // Sized before the threads start, and each thread writes its own element, so the vector needs
    // no lock.
    std::vector<Ed25519PrivateKey::PublicKey> keys(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        threads.emplace_back([&, i] { keys[i] = identity.getPublicKeyRaw(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // One distinct value means that all threads got the same key; the line below checks that it is
    // also the one in the file.
    EXPECT_EQ(std::set(keys.begin(), keys.end()).size(), 1u);
    EXPECT_EQ(manager().getPublicKeyRaw(), keys[0]);
}

} // namespace
} // namespace orvant
