/*
 * Runs the protocol parsers on arbitrary bytes and checks properties that must hold for what they
 * accept. Stream targets decode the same input twice, in pieces and whole, and compare the
 * outcomes; body targets decode, encode and compare. A BinaryCodingError is caught, but a failed
 * require throws std::logic_error, which passes the handlers here and reaches the caller. The
 * first input byte only steers the run and is not part of the parsed data.
 */
#include "protocol/fuzz/FuzzTargets.h"

#include "protocol/AuthenticationChallenge.h"
#include "protocol/AuthenticationResponse.h"
#include "protocol/AuthenticationResult.h"
#include "protocol/BinaryCodingError.h"
#include "protocol/ClientHello.h"
#include "protocol/ClipboardMessage.h"
#include "protocol/ControlStreamDecoder.h"
#include "protocol/DisplayCapabilities.h"
#include "protocol/FileTransferMessage.h"
#include "protocol/H264MediaConfiguration.h"
#include "protocol/KeyboardInputEvent.h"
#include "protocol/MediaSessionBinding.h"
#include "protocol/MediaStreamDecoder.h"
#include "protocol/PointerInputEvent.h"
#include "protocol/ScrollInputEvent.h"
#include "protocol/ServerHello.h"
#include "protocol/SessionOffer.h"
#include "protocol/SessionReady.h"
#include "protocol/TLV.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace orvant::fuzz {

namespace {

// Result of one decoding run. Items are kept as encoded bytes, so two runs compare without needing
// equality on the decoder's item type.
struct StreamOutcome {
    std::vector<Bytes> items;
    std::optional<BinaryCodingError> error;
    std::size_t buffered = 0;
};

// Feeds the stream in pieces of 1 to 64 bytes drawn from the seed, or whole when seed is none.
template <class Decoder> StreamOutcome feed(ByteView stream, std::optional<std::uint8_t> seed) {
    Decoder decoder;
    StreamOutcome outcome;
    // Unsigned arithmetic wraps, so a seed gives the same piece sizes on every run and a finding
    // can be replayed. Seed 0 starts at state 1.
    std::uint32_t state = seed.value_or(0) * 2654435761u + 1;
    std::size_t position = 0;
    try {
        while (position < stream.size()) {
            std::size_t piece = stream.size() - position;
            if (seed) {
                state = state * 1103515245u + 12345u;
                // Adding 1 rules out an empty piece, which would stall the loop. With seed 0 the
                // state becomes 1103527590, shifted right by 16 it is 16838, the remainder by 64
                // is 6, and the first piece is 7 bytes unless the stream is shorter.
                piece = std::min<std::size_t>(piece, 1 + (state >> 16) % 64);
            }
            for (const auto& item : decoder.append(stream.subspan(position, piece))) {
                outcome.items.push_back(item.encode());
            }
            position += piece;
        }
    } catch (const BinaryCodingError& error) {
        // The handler sits outside the loop, so feeding stops at the first error. Items from
        // earlier append calls are kept.
        outcome.error = error;
    }
    outcome.buffered = decoder.bufferedByteCount();
    return outcome;
}

template <class Decoder> void streamTarget(ByteView input) {
    if (input.empty()) {
        return;
    }
    ByteView stream = input.subspan(1);
    StreamOutcome pieces = feed<Decoder>(stream, input[0]);
    StreamOutcome whole = feed<Decoder>(stream, std::nullopt);
    require(pieces.error == whole.error, "piecewise and whole decoding disagree on the error");
    // After an error the items may rightly differ: those of the append call that threw are lost,
    // so the whole run has none where the piecewise run may have several.
    if (!whole.error) {
        require(pieces.items == whole.items, "piecewise and whole decoding disagree on the items");
        require(pieces.buffered == whole.buffered, "piecewise and whole decoding disagree on the buffer");
    }
    for (const Bytes& item : whole.items) {
        require(stream.size() >= item.size(), "an item larger than its input");
    }
}

// A BinaryCodingError is a valid outcome for untrusted bytes; only other failures are findings.
template <class Check> void toleratingCodingErrors(Check check) {
    try {
        check();
    } catch (const BinaryCodingError&) {
    }
}

// encode(decode(encode(value))) must equal encode(value) for every decoded value.
template <class Message> void reencodes(ByteView body) {
    toleratingCodingErrors([&] {
        // The first encoding may differ from the body, for instance when unknown fields are
        // dropped, so stability is tested on the encoder's own output.
        Bytes once = Message::decodeTLV(body).encodeTLV();
        require(Message::decodeTLV(once).encodeTLV() == once, "re-encoding a decoded message is not stable");
    });
}

// Fixed layouts have one encoding per value: whatever decodes must encode back to the input.
template <class Value> void roundTrips(ByteView body) {
    toleratingCodingErrors([&] {
        require(Value::decode(body).encode() == Bytes(body.begin(), body.end()),
                "decoded value does not round-trip");
    });
}

void fieldList(ByteView body) {
    toleratingCodingErrors([&] {
        std::vector<TLVField> fields = TLV::decode(body);
        // Compares fields, not bytes, because decode accepts any reserved value while encode
        // writes 0.
        require(TLV::decode(TLV::encode(fields)) == fields, "field list does not round-trip");
    });
}

} // namespace

void controlStream(ByteView input) {
    streamTarget<ControlStreamDecoder>(input);
}

void mediaStream(ByteView input) {
    streamTarget<MediaStreamDecoder>(input);
}

void messageBodies(ByteView input) {
    if (input.empty()) {
        return;
    }
    using Decode = void (*)(ByteView);
    // The first byte is taken modulo the 14 entries, so 14 selects fieldList again and 15 the
    // AuthenticationChallenge check. Adding or reordering entries changes which decoder an
    // existing seed file reaches.
    static constexpr Decode decoders[] = {
        fieldList,
        reencodes<AuthenticationChallenge>,
        reencodes<AuthenticationResponse>,
        reencodes<AuthenticationResult>,
        reencodes<ClientHello>,
        reencodes<ServerHello>,
        reencodes<SessionOffer>,
        reencodes<SessionReady>,
        reencodes<DisplayCapabilities>,
        reencodes<PointerInputEvent>,
        reencodes<KeyboardInputEvent>,
        reencodes<ScrollInputEvent>,
        roundTrips<H264MediaConfiguration>,
        roundTrips<MediaSessionBinding>,
    };
    decoders[input[0] % std::size(decoders)](input.subspan(1));
}

void clipboardAndFileBodies(ByteView input) {
    if (input.empty()) {
        return;
    }
    // Parity gives each message type half of the 256 possible first bytes.
    if (input[0] % 2 == 0) {
        reencodes<ClipboardMessage>(input.subspan(1));
    } else {
        reencodes<FileTransferMessage>(input.subspan(1));
    }
}

} // namespace orvant::fuzz
