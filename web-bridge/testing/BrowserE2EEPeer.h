#pragma once

#include "protocol/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orvant::testing {

// The browser's half of a session's end-to-end encryption, as the browser client does it: its key pair
// and nonce, the key agreement with the host's hello, sealed input (0x0B frames and "e2ee" payloads,
// counters from 1) and the opening of host frames, whose counters must rise.
class BrowserE2EEPeer {
public:
    BrowserE2EEPeer();
    ~BrowserE2EEPeer();
    BrowserE2EEPeer(const BrowserE2EEPeer&) = delete;
    BrowserE2EEPeer& operator=(const BrowserE2EEPeer&) = delete;

    // The "e2ee_client_hello" message.
    std::string clientHello() const;
    const Bytes& publicKeyX963() const { return publicKey_; }
    const Bytes& nonce() const { return nonce_; }

    // Takes "e2ee_server_hello"; with `hostIdentityKey`, its signature must verify with that key. False
    // when the hello is malformed, the signature does not verify or the agreement fails.
    bool acceptServerHello(const std::string& hello, std::optional<Bytes> hostIdentityKey = std::nullopt);
    bool isReady() const { return ready_; }

    // A browser message as a sealed input frame, and as an "e2ee" envelope.
    Bytes sealFrame(const std::string& json);
    std::string sealEnvelope(const std::string& json);
    // The host's sealed frame (0x0A ...) or envelope payload opened; none when it does not open or its
    // counter does not rise.
    std::optional<Bytes> openFrame(ByteView sealed);
    std::optional<std::string> openEnvelope(const std::string& envelopeJson);
    // The counter of the last host message opened.
    std::optional<std::uint64_t> lastHostCounter() const { return lastHostCounter_; }

private:
    void* key_ = nullptr; // EVP_PKEY
    Bytes publicKey_;
    Bytes nonce_;
    bool ready_ = false;
    std::array<std::uint8_t, 32> hostToClient_{};
    std::array<std::uint8_t, 32> clientToHost_{};
    std::array<std::uint8_t, 4> hostPrefix_{};
    std::array<std::uint8_t, 4> clientPrefix_{};
    std::uint64_t outgoing_ = 0;
    std::optional<std::uint64_t> lastHostCounter_;
};

} // namespace orvant::testing
