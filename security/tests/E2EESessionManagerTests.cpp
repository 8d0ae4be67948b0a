/*
 * Plays host and browser against each other in memory: a manager and a BrowserE2EE exchange public
 * keys and nonces, then one opens what the other sealed. Both directions use the layout tag (1
 * byte), nonce prefix (4), big-endian sequence number (8), ciphertext, GCM tag (16), so a message
 * grows by 29 bytes. Host numbers start at 0; browser numbers start at 1 and must rise. The tests
 * for refused calls then go on with the same manager to show that its keys and counters did not
 * move.
 */
#include "platform/runtime/testing/ExpectError.h"
#include "security/E2EESessionManager.h"
#include "security/testing/BrowserE2EE.h"
#include "security/tests/TestBytes.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::BrowserE2EE;
using testing::bytesOf;
using testing::expectError;
using Manager = E2EESessionManager;

// Reads bytes 5 to 12, just after the tag and the nonce prefix: if they end in 01 02, the result
// is 1 * 256 + 2 = 258. The frame must have at least 13 bytes.
std::uint64_t sequenceOf(const Bytes& frame) {
    std::uint64_t value = 0;
    for (int i = 5; i < 13; ++i) {
        value = value << 8 | frame[i];
    }
    return value;
}

// A manager and a browser that have agreed on keys.
struct Session {
    // The manager has its public key and nonce before any agreement, so the two calls could also
    // run the other way round.
    Session() {
        manager.completeKeyAgreement(browser.publicKey(), browser.clientNonce(), "");
        browser.agree(manager.hostPublicKeyX963(), manager.hostNonce(), Manager::hostToClientLabel,
                      Manager::clientToHostLabel);
    }
    Manager manager;
    BrowserE2EE browser;
};

TEST(E2EESessionManagerTest, HostFramesOpenInTheBrowserWithTheSharedKeySchedule) {
    Session session;
    ASSERT_TRUE(session.manager.isReady());
    // An uncompressed P-256 point: the byte 04, then 32 bytes each for x and y.
    ASSERT_EQ(session.manager.hostPublicKeyX963().size(), 65u);
    EXPECT_EQ(session.manager.hostPublicKeyX963()[0], 0x04);
    EXPECT_EQ(session.manager.hostNonce().size(), 16u);

    const Bytes plaintexts[] = {bytesOf("first frame"), {}, Bytes(3000, 0x5A)};
    // index is also the expected sequence number, as a new session counts its frames from 0. The
    // sizes come out as 40, 29 and 3,029 bytes.
    for (std::uint64_t index = 0; index < std::size(plaintexts); ++index) {
        const Bytes frame = session.manager.sealFrame(plaintexts[index]);
        EXPECT_EQ(frame.size(), plaintexts[index].size() + 29);
        EXPECT_EQ(frame[0], Manager::tagE2EEFrame);
        EXPECT_EQ(Bytes(frame.begin() + 1, frame.begin() + 5), session.browser.hostPrefix());
        EXPECT_EQ(sequenceOf(frame), index);
        EXPECT_EQ(session.browser.openFrame(frame), plaintexts[index]);
    }
}

TEST(E2EESessionManagerTest, BrowserPacketsOpenOnTheHost) {
    Session session;
    EXPECT_EQ(session.manager.openClientPayload(session.browser.sealPacket(1, bytesOf("key down"))),
              bytesOf("key down"));
    // An empty plaintext makes the smallest packet; the nonce prefix is authenticated, not compared.
    const Bytes smallest = session.browser.sealPacket(2, {});
    EXPECT_EQ(smallest.size(), 29u);
    EXPECT_TRUE(session.manager.openClientPayload(smallest).empty());
    EXPECT_EQ(
        session.manager.openClientPayload(session.browser.sealPacket(3, bytesOf("x"), Bytes{9, 9, 9, 9})),
        bytesOf("x"));
}

TEST(E2EESessionManagerTest, AnAuthenticationContextChangesTheKeys) {
    Manager manager;
    BrowserE2EE browser;
    manager.completeKeyAgreement(browser.publicKey(), browser.clientNonce(), "context");
    browser.agree(manager.hostPublicKeyX963(), manager.hostNonce(), Manager::hostToClientLabel,
                  Manager::clientToHostLabel);
    // The browser agreed without the context, so its keys differ and the frame does not
    // authenticate; openFrame reports that as nullopt, not as an exception.
    EXPECT_EQ(browser.openFrame(manager.sealFrame(bytesOf("hidden"))), std::nullopt);

    // A manager takes one agreement only, so the matching case needs a new pair.
    BrowserE2EE matching;
    Manager other;
    other.completeKeyAgreement(matching.publicKey(), matching.clientNonce(), "context");
    matching.agree(other.hostPublicKeyX963(), other.hostNonce(), Manager::hostToClientLabel,
                   Manager::clientToHostLabel, "context");
    EXPECT_EQ(matching.openFrame(other.sealFrame(bytesOf("shown"))), bytesOf("shown"));
}

TEST(E2EESessionManagerTest, IncomingSequenceMustRiseAndOnlyAuthenticPacketsAdvanceIt) {
    Session session;
    // Each call seals a new, genuine packet, so a refusal can only come from its number.
    const auto open = [&](std::uint64_t seq) {
        return session.manager.openClientPayload(session.browser.sealPacket(seq, bytesOf("p")));
    };
    expectError([&] { open(0); }, E2EESecurityError::sequenceViolation());
    // Gaps are fine: after 1 and 2, 5 opens and becomes the number to beat. Then 5 is a repeat and
    // 3, though not seen before, is lower, so both are refused.
    for (std::uint64_t seq : {1, 2, 5}) {
        EXPECT_EQ(open(seq), bytesOf("p")) << seq;
    }
    for (std::uint64_t seq : {5, 3}) {
        expectError([&] { open(seq); }, E2EESecurityError::sequenceViolation());
    }

    // The plaintext takes one byte, so byte 13 is the whole ciphertext and bytes 14 to 29 are the
    // GCM tag.
    for (std::size_t corrupt : {std::size_t{13}, std::size_t{28}}) { // a ciphertext byte, a tag byte
        Bytes packet = session.browser.sealPacket(6, bytesOf("p"));
        packet[corrupt] ^= 0x01;
        expectError([&] { session.manager.openClientPayload(packet); },
                    E2EESecurityError::decryptionFailed("authentication failure"));
    }
    // Number 6 is still free after two damaged packets that carried it. If those had counted, a
    // damaged packet with a high number would shut out the genuine ones below it.
    EXPECT_EQ(open(6), bytesOf("p"));

    // One byte under the 29 that an empty message needs.
    expectError([&] { session.manager.openClientPayload(Bytes(28, 0x0B)); },
                E2EESecurityError::packetTooShort());
    Bytes wrongTag = session.browser.sealPacket(7, bytesOf("p"));
    wrongTag[0] = Manager::tagE2EEFrame;
    expectError([&] { session.manager.openClientPayload(wrongTag); }, E2EESecurityError::invalidTag());
}

// Each packet breaks two rules; the one checked first is reported.
TEST(E2EESessionManagerTest, OpeningChecksReadinessLengthTagSequenceThenAuthenticity) {
    // The single byte sent here is also too short and wrongly tagged, yet readiness is what gets
    // reported.
    Manager early;
    expectError([&] { early.openClientPayload(Bytes(1, Manager::tagE2EEFrame)); },
                E2EESecurityError::unauthenticated());

    Session session;
    ASSERT_EQ(session.manager.openClientPayload(session.browser.sealPacket(3, bytesOf("p"))), bytesOf("p"));
    // The packet accepted above set the mark at 3. Number 3 with a frame tag breaks tag and
    // sequence; number 2 with a flipped ciphertext bit breaks sequence and authenticity.
    Bytes replayedWithFrameTag = session.browser.sealPacket(3, bytesOf("p"));
    replayedWithFrameTag[0] = Manager::tagE2EEFrame;
    Bytes replayedAndCorrupt = session.browser.sealPacket(2, bytesOf("p"));
    replayedAndCorrupt[13] ^= 0x01;
    const std::pair<Bytes, E2EESecurityError> cases[] = {
        {Bytes(28, Manager::tagE2EEFrame), E2EESecurityError::packetTooShort()},
        {replayedWithFrameTag, E2EESecurityError::invalidTag()},
        {replayedAndCorrupt, E2EESecurityError::sequenceViolation()},
    };
    for (const auto& entry : cases) {
        expectError([&] { session.manager.openClientPayload(entry.first); }, entry.second);
    }
}

TEST(E2EESessionManagerTest, NothingIsSealedOrOpenedBeforeKeyAgreement) {
    Manager manager;
    BrowserE2EE browser;
    EXPECT_FALSE(manager.isReady());
    expectError([&] { manager.sealFrame(bytesOf("early")); }, E2EESecurityError::unauthenticated());
    // 40 bytes are long enough for a packet, so the length cannot be the reason for the refusal.
    expectError([&] { manager.openClientPayload(Bytes(40, 0x0B)); }, E2EESecurityError::unauthenticated());

    manager.completeKeyAgreement(browser.publicKey(), browser.clientNonce(), "");
    EXPECT_EQ(sequenceOf(manager.sealFrame(bytesOf("first"))), 0u) << "the early seal used up no number";
}

TEST(E2EESessionManagerTest, MalformedClientKeysLeaveTheManagerUntouched) {
    Manager manager;
    BrowserE2EE browser;
    const Bytes& good = browser.publicKey();
    Bytes compressedEven = good, compressedOdd = good, offCurve(65, 0x01);
    compressedEven[0] = 0x02;
    compressedOdd[0] = 0x03;
    offCurve[0] = 0x04;
    Bytes longer = good;
    longer.push_back(0);
    // One byte short, one too long, two of the right length with the first byte of a compressed
    // point, one uncompressed point off the curve, and nothing.
    const Bytes keys[] = {
        Bytes(good.begin(), good.end() - 1), longer, compressedEven, compressedOdd, offCurve, {}};
    for (const Bytes& key : keys) {
        expectError([&] { manager.completeKeyAgreement(key, browser.clientNonce(), ""); },
                    E2EESecurityError::invalidKeyFormat());
        EXPECT_FALSE(manager.isReady());
    }
    // The same manager takes a good key afterwards, so the failed tries left nothing half done.
    manager.completeKeyAgreement(good, browser.clientNonce(), "");
    EXPECT_TRUE(manager.isReady());
}

TEST(E2EESessionManagerTest, KeysAreAgreedOnlyOnce) {
    Session session;
    // Moves both counters off their start: the next host number is 1 and the highest browser
    // number is 4, so a reset by the second agreement would show below.
    session.manager.sealFrame(bytesOf("0"));
    ASSERT_EQ(session.manager.openClientPayload(session.browser.sealPacket(4, bytesOf("in"))), bytesOf("in"));

    BrowserE2EE second;
    expectError([&] { session.manager.completeKeyAgreement(second.publicKey(), second.clientNonce(), ""); },
                E2EESecurityError::keyAgreementAlreadyCompleted());

    // Keys and counters carry on: no nonce is reused and old packets stay refused.
    const Bytes frame = session.manager.sealFrame(bytesOf("1"));
    EXPECT_EQ(sequenceOf(frame), 1u);
    // The first browser can still open the frame, so the second key pair did not take over.
    EXPECT_EQ(session.browser.openFrame(frame), bytesOf("1"));
    expectError([&] { session.manager.openClientPayload(session.browser.sealPacket(4, bytesOf("in"))); },
                E2EESecurityError::sequenceViolation());
}

TEST(E2EESessionManagerTest, SignaturePayloadIsLabelKeyAndNoncesInOrder) {
    // Three different fill bytes, so parts in the wrong order would not compare equal.
    const Bytes key(65, 0x04), clientNonce(32, 0xCC), hostNonce(16, 0x11);
    const Bytes payload = Manager::canonicalHandshakeSignaturePayload(key, clientNonce, hostNonce);
    // 27 bytes of label + 65 + 32 + 16 = 140.
    ASSERT_EQ(payload.size(), 140u);
    Bytes expected(Manager::signatureDomainLabel.begin(), Manager::signatureDomainLabel.end());
    for (const Bytes* part : {&key, &clientNonce, &hostNonce}) {
        expected.insert(expected.end(), part->begin(), part->end());
    }
    EXPECT_EQ(payload, expected);
}

TEST(E2EESecurityErrorTest, DescribesItself) {
    const std::pair<E2EESecurityError, const char*> cases[] = {
        {E2EESecurityError::decryptionFailed("why"), "AES-256-GCM decryption failed: why"},
        {E2EESecurityError::invalidKeyFormat(), "Invalid ECDH P-256 public key format"},
        {E2EESecurityError::keyAgreementFailed(), "ECDH key agreement calculation failed"},
        {E2EESecurityError::encryptionFailed(), "AES-256-GCM encryption failed"},
        {E2EESecurityError::unauthenticated(), "E2EE session not established or unauthenticated"},
        {E2EESecurityError::sequenceViolation(), "Packet sequence number out of order or replayed"},
        {E2EESecurityError::packetTooShort(), "E2EE packet length is too short"},
        {E2EESecurityError::invalidTag(), "Invalid E2EE binary tag"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_STREQ(error.what(), text);
    }
}

} // namespace
} // namespace orvant
