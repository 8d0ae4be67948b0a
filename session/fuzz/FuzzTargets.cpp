/*
 * Runs the real host handshake against a viewer whose frames come from fuzz input, on one thread
 * and without a network. The input is cut into frames first, the host then takes them one at a
 * time from a scripted channel, and what it sent is compared with the handshake's rules
 * afterwards. The channel watches both directions: it remembers the challenge going out so that it
 * can put the matching proof into a response going in. Expected protocol errors are swallowed, and
 * the rules are checked whether the run completed or failed.
 */
#include "session/fuzz/FuzzTargets.h"

#include "protocol/AuthenticationChallenge.h"
#include "protocol/AuthenticationResult.h"
#include "protocol/BinaryCodingError.h"
#include "protocol/CapabilityNegotiationError.h"
#include "protocol/ControlStreamDecoder.h"
#include "protocol/SessionStateError.h"
#include "security/PasswordAuthentication.h"
#include "session/HandshakeError.h"
#include "session/ServerHandshakeCoordinator.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <exception>
#include <optional>

namespace orvant::fuzz {

namespace {

namespace asio = boost::asio;
using Type = ControlMessageType;

// Derived once and reused by later inputs, with a single iteration to keep it cheap. The host and
// the swapped-in proof must use this same verifier.
const PasswordVerifier& verifier() {
    static const PasswordVerifier made = PasswordVerifier::create("fuzz password", 1);
    return made;
}

// Hands the scripted frames to the host one by one and keeps what the host sends.
class ScriptedFrameIO final : public ControlFrameIO {
public:
    ScriptedFrameIO(std::deque<ControlFrame> script, bool swapsInCorrectProofs)
        : script_(std::move(script))
        , swapsInCorrectProofs_(swapsInCorrectProofs) {}

    asio::awaitable<void> send(ControlFrame frame) override {
        // Remembered on the way out, because the proof swapped in by `receive` depends on this
        // run's challenge.
        if (frame.header().type == static_cast<std::uint16_t>(Type::authenticationChallenge)) {
            challenge_ = AuthenticationChallenge::decodeTLV(frame.payload());
        }
        sent.push_back(std::move(frame));
        co_return;
    }

    asio::awaitable<ControlFrame> receive(std::stop_token) override {
        // Throwing instead of waiting lets the host's coroutine finish when the input runs dry; a
        // wait here would have nothing to wake it.
        if (script_.empty()) {
            throw ControlFrameIOError(ControlFrameIOError::Case::endOfStream);
        }
        ControlFrame frame = std::move(script_.front());
        script_.pop_front();
        // A response scripted ahead of the challenge is passed on unchanged, as there is nothing
        // to prove yet.
        if (swapsInCorrectProofs_ && challenge_ &&
            frame.header().type == static_cast<std::uint16_t>(Type::authenticationResponse)) {
            const AuthenticationResponse correct =
                PasswordAuthentication::response(verifier().derivedKey(), *challenge_, Bytes(32, 0x5A));
            // Flags and sequence number stay as the input had them, so the host's checks on the
            // header still meet fuzzed values.
            frame = ControlFrame(Type::authenticationResponse, frame.header().flags, frame.header().sequence,
                                 correct.encodeTLV());
            correctProofSent = true;
        }
        co_return frame;
    }

    std::vector<ControlFrame> sent;
    bool correctProofSent = false;

private:
    std::deque<ControlFrame> script_;
    bool swapsInCorrectProofs_;
    std::optional<AuthenticationChallenge> challenge_;
};

// A coding error is not passed on: the frames gathered until then are returned, possibly none, and
// the host then meets the end of the stream.
std::deque<ControlFrame> framesOf(ByteView stream) {
    std::deque<ControlFrame> frames;
    ControlStreamDecoder decoder;
    try {
        for (ControlFrame& frame : decoder.append(stream)) {
            frames.push_back(std::move(frame));
        }
    } catch (const BinaryCodingError&) {
    }
    return frames;
}

// The first parameter is bound to the caller's counter. The count goes up when the coroutine is
// started, not when the callback merely returns it.
asio::awaitable<SessionReady> provision(int* calls, SessionOffer, DisplayCapabilities) {
    ++*calls;
    co_return SessionReady(MediaSessionBinding(Bytes(16, 0xA1), Bytes(32, 0xB2)), 49371, 7,
                           SessionReady::DisplayKind::virtualDisplay,
                           SessionReady::InputAvailability::available);
}

// Fills `result` only after the run has returned, so an engaged optional means a completed
// handshake. The references must stay valid until the coroutine ends.
asio::awaitable<void> runHost(const ServerHandshakeCoordinator& host, ControlFrameIO& channel,
                              ServerHandshakeCoordinator::Provision provision,
                              std::optional<ServerHandshakeResult>& result) {
    ServerHandshakeResult done = co_await host.run(channel, std::move(provision));
    result.emplace(std::move(done));
}

std::vector<std::pair<std::uint16_t, std::uint32_t>> typesAndSequences(const std::vector<ControlFrame>& frames) {
    std::vector<std::pair<std::uint16_t, std::uint32_t>> seen;
    for (const ControlFrame& frame : frames) {
        seen.emplace_back(frame.header().type, frame.header().sequence);
    }
    return seen;
}

std::pair<std::uint16_t, std::uint32_t> frameId(Type type, std::uint32_t sequence) {
    return {static_cast<std::uint16_t>(type), sequence};
}

} // namespace

void serverHandshake(ByteView input) {
    // The flag byte is required: both `input[0]` and `subspan(1)` below need at least one byte.
    if (input.empty()) {
        return;
    }
    // Only the lowest bit counts: a first byte of 3 swaps proofs in, a first byte of 2 does not.
    ScriptedFrameIO channel(framesOf(input.subspan(1)), (input[0] & 1) != 0);
    const ServerHandshakeCoordinator host(ServerHello("Studio", Bytes(16, 0x42)), verifier(),
                                          ServerQualityPolicy(30, 20'000));
    int provisioned = 0;
    ServerHandshakeCoordinator::Provision callback = std::bind_front(provision, &provisioned);

    asio::io_context context;
    std::exception_ptr failure;
    std::optional<ServerHandshakeResult> result;
    // The handler gets a null pointer when the coroutine ends without throwing, so `failure` then
    // stays empty.
    asio::co_spawn(context, runHost(host, channel, std::move(callback), result),
                   [&failure](std::exception_ptr error) { failure = error; });
    // Returns once the coroutine has no work left, which is why it may refer to this function's
    // locals.
    context.run();

    // These five kinds are proper ways for a handshake to fail; another exception leaves this
    // function.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const BinaryCodingError&) {
        } catch (const HandshakeError&) {
        } catch (const SessionStateError&) {
        } catch (const CapabilityNegotiationError&) {
        } catch (const ControlFrameIOError&) {
        }
    }
    require(provisioned <= 1, "provisioned more than once");
    const auto sent = typesAndSequences(channel.sent);
    if (result) {
        require(channel.correctProofSent, "a handshake completed without the correct proof");
        require(provisioned == 1, "a handshake completed without provisioning");
        require(sent == decltype(sent){frameId(Type::serverHello, 0), frameId(Type::authenticationChallenge, 1),
                                       frameId(Type::authenticationResult, 2), frameId(Type::sessionOffer, 3),
                                       frameId(Type::sessionReady, 4)},
                "a completed handshake sent other frames");
        // Index 2 relies on the comparison above having matched five frames.
        require(AuthenticationResult::decodeTLV(channel.sent[2].payload()).accepted(),
                "a completed handshake sent a rejection");
    }
    for (std::size_t i = 0; i < channel.sent.size(); ++i) {
        const ControlFrame& frame = channel.sent[i];
        if (frame.header().type == static_cast<std::uint16_t>(Type::authenticationResult) &&
            !AuthenticationResult::decodeTLV(frame.payload()).accepted()) {
            // For hello, challenge, rejection the size is 3 and the rejection sits at index 2, so
            // 2 + 1 == 3 holds; one more frame would break it.
            require(i + 1 == channel.sent.size() && provisioned == 0, "the host went on after a rejection");
            // The host here has no login gate, so nothing could turn down a correct proof.
            require(!channel.correctProofSent, "the correct proof was rejected");
        }
    }
}

} // namespace orvant::fuzz
