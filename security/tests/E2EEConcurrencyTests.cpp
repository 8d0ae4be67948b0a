/*
 * Seals 1,600 frames from eight threads while a ninth opens browser packets, all on one manager,
 * and then checks the results on the main thread. The workers start first and spin until
 * isReady(), so the key agreement sets them all off.
 */
#include "security/E2EESessionManager.h"
#include "security/testing/BrowserE2EE.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace orvant {
namespace {

TEST(E2EESessionManagerConcurrencyTest, FramesSealedFromManyThreadsCarryUniqueSequencesAndAllOpen) {
    E2EESessionManager manager;
    testing::BrowserE2EE browser;
    constexpr int threadCount = 8;
    constexpr int framesPerThread = 200;
    // One vector per thread, made before the threads start and not resized later, so the workers
    // can append without a lock.
    std::vector<std::vector<Bytes>> sealed(threadCount);
    // The browser can derive its keys before the host has: both sides know everything they need.
    browser.agree(manager.hostPublicKeyX963(), manager.hostNonce(), E2EESessionManager::hostToClientLabel,
                  E2EESessionManager::clientToHostLabel);
    std::vector<Bytes> packets;
    for (std::uint64_t seq = 1; seq <= framesPerThread; ++seq) {
        packets.push_back(browser.sealPacket(seq, Bytes(8, static_cast<std::uint8_t>(seq))));
    }
    int opened = 0;
    {
        // Leaving this block joins the threads, after which sealed and opened can be read. The key
        // agreement has to happen inside the block, since the join waits for workers that spin
        // until the manager is ready.
        std::vector<std::jthread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                while (!manager.isReady()) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < framesPerThread; ++i) {
                    sealed[t].push_back(
                        manager.sealFrame(Bytes(static_cast<std::size_t>(t + i), std::uint8_t(t))));
                }
            });
        }
        // The session's message loop opens input while the frames are sealed.
        threads.emplace_back([&] {
            while (!manager.isReady()) {
                std::this_thread::yield();
            }
            for (std::size_t i = 0; i < packets.size(); ++i) {
                opened += manager.openClientPayload(packets[i]) == Bytes(8, static_cast<std::uint8_t>(i + 1));
            }
        });
        manager.completeKeyAgreement(browser.publicKey(), browser.clientNonce(), "");
    }
    EXPECT_EQ(opened, framesPerThread);

    std::set<std::uint64_t> sequences;
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < framesPerThread; ++i) {
            const Bytes& frame = sealed[t][i];
            std::uint64_t seq = 0;
            for (int k = 5; k < 13; ++k) {
                seq = seq << 8 | frame[k];
            }
            EXPECT_TRUE(sequences.insert(seq).second) << "sequence " << seq << " used twice";
            // Frames are opened thread by thread, not in sequence order; length t + i and fill
            // byte t show that each holds what its thread sealed.
            EXPECT_EQ(browser.openFrame(frame), Bytes(static_cast<std::size_t>(t + i), std::uint8_t(t)));
        }
    }
    EXPECT_EQ(sequences.size(), std::size_t{threadCount * framesPerThread});
    // 1,600 different numbers with 1,599 as the highest can only be 0 to 1,599, so none was
    // skipped.
    EXPECT_EQ(*sequences.rbegin(), std::uint64_t{threadCount * framesPerThread - 1});
}

} // namespace
} // namespace orvant
