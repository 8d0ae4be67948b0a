/*
 * Runs parsers on arbitrary bytes and requires properties that must hold whatever the input. The
 * head and frame targets use leading bytes as settings, then parse the rest twice, cut into pieces
 * and whole, so a result that depends on where reads split is caught. The metadata target instead
 * checks that decoded data survives encoding and decoding again. Input that is too short, or that
 * a parser rejects consistently, ends the run early without a failure.
 */
#include "OrvantWebBridge/fuzz/FuzzTargets.h"

#include "OrvantWebBridge/HTTPHeadReader.h"
#include "OrvantWebBridge/HTTPRequest.h"
#include "OrvantWebBridge/HostHeader.h"
#include "OrvantWebBridge/ServerProbeMetadata.h"
#include "OrvantWebBridge/WebSocketFrameCodec.h"
#include "OrvantWebBridge/WebSocketFrameError.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvant::fuzz {

namespace {

// Cuts `bytes` into pieces whose sizes follow the seed (1 to 16 bytes, then whatever is left).
std::vector<ByteView> pieces(ByteView bytes, std::uint8_t seed) {
    std::vector<ByteView> cut;
    std::size_t at = 0;
    // Setting the low bit makes an even seed and the odd one after it cut alike: 4 and 5 both
    // start at 5.
    std::uint32_t state = seed | 1u;
    while (at < bytes.size()) {
        // Unsigned arithmetic wraps, so a seed gives the same cuts on each run and a failing input
        // can be replayed.
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, hence the shift. Seed 0 starts at state
        // 1, steps to 1103527590, and 16838 % 16 = 6 gives a first piece of 7 bytes. The size is
        // at least 1, so the loop ends.
        const std::size_t size = std::min<std::size_t>(1 + (state >> 16) % 16, bytes.size() - at);
        cut.push_back(bytes.subspan(at, size));
        at += size;
    }
    return cut;
}

struct HeadOutcome {
    HTTPHeadReader::Progress progress = HTTPHeadReader::Progress::needMore;
    Bytes head;
    Bytes remaining;
    bool operator==(const HeadOutcome&) const = default;
};

// Feeds one reader until it reports anything but needMore; later chunks are never looked at. Head
// and remaining stay empty unless the head completed.
HeadOutcome readHead(const std::vector<ByteView>& chunks) {
    HTTPHeadReader reader;
    HeadOutcome outcome;
    for (ByteView chunk : chunks) {
        outcome.progress = reader.append(chunk);
        if (outcome.progress != HTTPHeadReader::Progress::needMore)
            break;
    }
    if (outcome.progress == HTTPHeadReader::Progress::complete) {
        // The bytes are copied because the reader is gone once this function returns.
        outcome.head.assign(reader.head().begin(), reader.head().end());
        outcome.remaining = reader.takeRemaining();
    }
    return outcome;
}

struct FrameOutcome {
    std::vector<WebSocketMessage> messages;
    Bytes left;
    std::optional<WebSocketFrameError> error;
};

// The opcode and payload live outside the loop so that a message begun in one chunk can continue
// in the next, just as undecoded bytes wait in `left` for more to be appended.
FrameOutcome decodeFrames(const std::vector<ByteView>& chunks, std::uint64_t limit) {
    FrameOutcome outcome;
    std::optional<WebSocketOpcode> opcode;
    Bytes payload;
    for (ByteView chunk : chunks) {
        outcome.left.insert(outcome.left.end(), chunk.begin(), chunk.end());
        try {
            std::vector<WebSocketMessage> decoded =
                WebSocketFrameCodec::decodeClientFrames(outcome.left, opcode, payload, limit);
            outcome.messages.insert(outcome.messages.end(), decoded.begin(), decoded.end());
        } catch (const WebSocketFrameError& error) {
            // Messages from the call that threw are lost; only those from earlier chunks are in
            // the outcome.
            outcome.error = error;
            return outcome;
        }
    }
    return outcome;
}

} // namespace

void httpHead(ByteView input) {
    if (input.empty())
        return;
    const ByteView stream = input.subspan(1);
    const HeadOutcome piecewise = readHead(pieces(stream, input[0]));
    // The whole stream in one read may hold the end of the head beyond the point where pieces gave up.
    const HeadOutcome whole = readHead({stream});
    if (piecewise.progress == HTTPHeadReader::Progress::complete) {
        // Pieces stop reading at the one that ends the head: what they kept after it starts what follows.
        require(whole.head == piecewise.head, "a head read in pieces differs from the head read whole");
        // The size test must come first, since std::equal reads as many bytes from the second
        // range as the first one holds. If 20 bytes follow the head and its last piece carried 5
        // of them, those 5 must match the first 5 of the 20.
        const bool startsWhatFollows =
            piecewise.remaining.size() <= whole.remaining.size() &&
            std::equal(piecewise.remaining.begin(), piecewise.remaining.end(), whole.remaining.begin());
        require(startsWhatFollows, "the bytes after a head read in pieces do not start those after it read whole");
    }
    if (whole.progress != HTTPHeadReader::Progress::complete)
        return;
    std::optional<HTTPRequest> request = HTTPRequest::parse(whole.head);
    if (!request)
        return;
    // Unsigned, because a signed char would make bytes from 0x80 up negative and fail the check
    // below.
    for (unsigned char c : request->target)
        require(c >= 0x20 && c != 0x7F, "a parsed target holds a control character");
    require(request->target.starts_with(request->path), "the path does not begin the target");
    if (const std::string* host = request->header("host")) {
        if (std::optional<HostHeader> parsed = HostHeader::parse(*host)) {
            // Compares text with text, not with the raw header, so the parser may normalise a
            // value as long as its own output reads back unchanged.
            std::optional<HostHeader> again = HostHeader::parse(parsed->text());
            require(again && again->text() == parsed->text(), "an accepted Host value does not read back");
        }
    }
}

void webSocketFrames(ByteView input) {
    if (input.size() < 2)
        return;
    // Small limits reach the size checks with small inputs.
    const std::uint64_t limits[] = {125, 65536, WebSocketFrameCodec::maxPayloadSize, 1000};
    // The second byte picks the limit: 5 % 4 = 1 selects 65536.
    const std::uint64_t limit = limits[input[1] % 4];
    const ByteView stream = input.subspan(2);
    const FrameOutcome piecewise = decodeFrames(pieces(stream, input[0]), limit);
    const FrameOutcome whole = decodeFrames({stream}, limit);
    // Comes before the errors are compared, because it guarantees that both exist when one does.
    require(piecewise.error.has_value() == whole.error.has_value(), "pieces and the whole disagree on failing");
    // Messages are not compared after an error: with a good frame before a bad one, pieces may
    // already have returned the good one while the single whole call threw and returned none.
    if (whole.error) {
        require(*piecewise.error == *whole.error, "pieces and the whole fail differently");
        return;
    }
    require(piecewise.messages == whole.messages, "pieces and the whole decode different messages");
    require(piecewise.left == whole.left, "pieces and the whole leave different bytes");
    for (const WebSocketMessage& message : whole.messages)
        require(message.payload().size() <= limit && message.string().size() <= limit,
                "a message passes the payload limit");
}

void probeMetadata(ByteView input) {
    std::optional<ServerProbeMetadata> decoded =
        ServerProbeMetadata::decode(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    if (!decoded)
        return;
    std::string json;
    try {
        json = decoded->encodeJSON();
    } catch (const nlohmann::json::exception&) {
        return; // text that is not UTF-8: the server writes "{}" instead
    }
    // A failed second decode yields an empty optional, which differs from `decoded` and so fails
    // here too.
    require(ServerProbeMetadata::decode(json) == decoded, "decoded metadata does not survive encoding");
}

} // namespace orvant::fuzz
