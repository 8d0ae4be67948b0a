/*
 * Each target turns raw fuzzer bytes into parser input and calls require on properties that must
 * hold; input that a parser turns down ends the target early. The two stream targets spend their
 * leading bytes on settings, cut the rest with pieces(), run the parser once over the pieces and
 * once over the whole, and compare the outcomes. The other two check a decoded value against its
 * own encoding or against a second parse by nlohmann::json. The functions here keep no state
 * between calls, so the same input is cut the same way each time.
 */
#include "web-bridge/fuzz/FuzzTargets.h"

#include "protocol/UTF8.h"
#include "web-bridge/http/HTTPHeadReader.h"
#include "web-bridge/http/HTTPRequest.h"
#include "web-bridge/http/HostHeader.h"
#include "web-bridge/lan/ServerProbeMetadata.h"
#include "web-bridge/sessions/BrowserInput.h"
#include "web-bridge/sessions/BrowserMessage.h"
#include "web-bridge/websocket/WebSocketFrameCodec.h"
#include "web-bridge/websocket/WebSocketFrameError.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvant::fuzz {

namespace {

// Cuts `bytes` into pieces whose sizes follow the seed (1 to 16 bytes, then whatever is left).
std::vector<ByteView> pieces(ByteView bytes, std::uint8_t seed) {
    // The views point into `bytes`, which must outlive them. Empty input gives no pieces at all.
    std::vector<ByteView> cut;
    std::size_t at = 0;
    // A linear congruential generator, wrapping at 32 bits, makes the cuts repeatable. With the
    // low bit set, seeds 0 and 1 cut alike: state 1 becomes 1103527590, whose upper half is 16838,
    // and 1 + 16838 % 16 makes the first piece 7 bytes.
    std::uint32_t state = seed | 1u;
    while (at < bytes.size()) {
        state = state * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat with short
        // periods.
        const std::size_t size = std::min<std::size_t>(1 + (state >> 16) % 16, bytes.size() - at);
        cut.push_back(bytes.subspan(at, size));
        at += size;
    }
    return cut;
}

// Head and remaining stay empty unless progress is complete.
struct HeadOutcome {
    HTTPHeadReader::Progress progress = HTTPHeadReader::Progress::needMore;
    Bytes head;
    Bytes remaining;
    bool operator==(const HeadOutcome&) const = default;
};

// Feeds the chunks in order and stops at the first one that completes or fails the head; later
// chunks are never appended, so `remaining` can only hold bytes of chunks already read.
HeadOutcome readHead(const std::vector<ByteView>& chunks) {
    HTTPHeadReader reader(WebServerLimits().maximumHeadBytes());
    HeadOutcome outcome;
    for (ByteView chunk : chunks) {
        outcome.progress = reader.append(chunk);
        if (outcome.progress != HTTPHeadReader::Progress::needMore)
            break;
    }
    if (outcome.progress == HTTPHeadReader::Progress::complete) {
        // Copied out because the reader ends with this function.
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

// Plays the part of a connection: bytes not yet decoded, the opcode and the partial payload all
// carry over from one chunk to the next, so a frame or a fragmented message may span several
// chunks.
FrameOutcome decodeFrames(const std::vector<ByteView>& chunks, std::uint64_t limit) {
    FrameOutcome outcome;
    std::optional<WebSocketOpcode> opcode;
    Bytes payload;
    for (ByteView chunk : chunks) {
        // New bytes go behind what the last call left undecoded, so a frame cut in two is whole
        // again here.
        outcome.left.insert(outcome.left.end(), chunk.begin(), chunk.end());
        try {
            std::vector<WebSocketMessage> decoded =
                WebSocketFrameCodec::decodeClientFrames(outcome.left, opcode, payload, limit);
            outcome.messages.insert(outcome.messages.end(), decoded.begin(), decoded.end());
        } catch (const WebSocketFrameError& error) {
            // Messages from earlier chunks stay in the outcome, but those of the failing call are
            // lost, since the throw comes before they are returned.
            outcome.error = error;
            return outcome;
        }
    }
    return outcome;
}

// Whether the fields read as the loop reads them agree with the JSON types they hold.
void requireFieldsReadByType(const BrowserMessage& message) {
    for (const auto& [name, value] : message.fields().items()) {
        const char* key = name.c_str();
        require(message.string(key).has_value() == value.is_string(),
                "a field read as text against its type");
        require(message.boolean(key).has_value() == value.is_boolean(),
                "a field read as a boolean against its type");
        // Checked one way only: a JSON number may read as nothing, but whatever does read must
        // come from a number and be finite.
        const std::optional<double> number = message.number(key);
        require(!number || (value.is_number() && std::isfinite(*number)),
                "a field read as a number against its type");
        // Small bounds let short inputs land on both sides of them. A value and outOfRange exclude
        // each other.
        const BrowserMessage::BoundedInteger bounded = message.integerWithin(key, -100, 100);
        require(!bounded.value || (*bounded.value >= -100 && *bounded.value <= 100 && !bounded.outOfRange),
                "a bounded integer outside its bounds");
        require(!bounded.outOfRange || value.is_number(), "a field out of range that is no number");
        if (const std::optional<std::int64_t> whole = message.integer(key))
            require(number && static_cast<double>(*whole) == std::trunc(*number),
                    "an integer that is not the number");
    }
}

// The input a message stands for, made as the session loop makes it.
void requireInputSurvivesTheWire(const BrowserMessage& message) {
    const std::string& type = message.type();
    if (type == "pointer") {
        const std::optional<std::string> kind = message.string("kind");
        const std::optional<double> x = message.number("x");
        const std::optional<double> y = message.number("y");
        // Both ends count as inside: 0 and 1 are accepted, anything beyond is dropped before an
        // event is made.
        if (!kind || !x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1)
            return;
        const PointerInputEvent event =
            BrowserInput::pointerEvent(*kind, *x, *y, message.string("button").value_or("primary"));
        require(PointerInputEvent::decodeTLV(event.encodeTLV()) == event,
                "a pointer event changed on the wire");
    } else if (type == "scroll") {
        const std::optional<double> deltaX = message.number("deltaX");
        const std::optional<double> deltaY = message.number("deltaY");
        if (!deltaX || !deltaY)
            return;
        const ScrollInputEvent event =
            BrowserInput::scrollEvent(*deltaX, *deltaY, message.boolean("precise").value_or(true));
        require(ScrollInputEvent::decodeTLV(event.encodeTLV()) == event,
                "a scroll event changed on the wire");
    } else if (type == "keyboard") {
        // The bounds are those of uint16_t, so the cast below loses nothing.
        const std::optional<std::int64_t> hidUsage = message.integer("hidUsage", 0, 65535);
        const std::optional<bool> isDown = message.boolean("isDown");
        if (!hidUsage || !isDown)
            return;
        KeyboardInputEvent event = BrowserInput::keyboardEvent(static_cast<std::uint16_t>(*hidUsage), *isDown,
                                                               message.booleanMap("modifiers"),
                                                               message.boolean("isRepeat").value_or(false));
        // Text that is missing, empty or not valid UTF-8 leaves the characters as keyboardEvent
        // set them.
        if (std::optional<std::string> text = message.string("text");
            text && !text->empty() && isValidUTF8(asBytes(*text)))
            event.characters = std::move(text);
        require(KeyboardInputEvent::decodeTLV(event.encodeTLV()) == event, "a key event changed on the wire");
    } else if (type == "typeText" || type == "pasteText") {
        const std::optional<std::string> text = message.string("text");
        if (!text || !isValidUTF8(asBytes(*text)))
            return;
        // Rebuilds the text from the keys, with Return and Tab standing for the characters they
        // type.
        std::string typed;
        for (const BrowserInput::TypedKey& key : BrowserInput::typedKeys(*text))
            typed += key.hidUsage == BrowserInput::keyReturn ? "\n"
                     : key.hidUsage == BrowserInput::keyTab  ? "\t"
                                                             : key.text;
        std::string expected = *text;
        // Drops the CR of each CR LF pair, then turns the CRs left over into LF; in the other
        // order a pair would become two line ends. The search goes on from the erased place, so
        // "\r\r\n" becomes "\r\n" without being matched again and ends as two line feeds.
        for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos;)
            expected.erase(at, 1);
        std::replace(expected.begin(), expected.end(), '\r', '\n');
        require(typed == expected, "typed keys do not spell the text");
    }
}

} // namespace

void httpHead(ByteView input) {
    if (input.empty())
        return;
    const ByteView stream = input.subspan(1);
    // The first byte is only the seed; a one-byte input leaves an empty stream.
    const HeadOutcome piecewise = readHead(pieces(stream, input[0]));
    // The whole stream in one read may hold the end of the head beyond the point where pieces gave up.
    const HeadOutcome whole = readHead({stream});
    if (piecewise.progress == HTTPHeadReader::Progress::complete) {
        // Pieces stop reading at the one that ends the head: what they kept after it starts what follows.
        require(whole.head == piecewise.head, "a head read in pieces differs from the head read whole");
        // The size test comes first because std::equal takes no end for its second range. If a
        // head ends 3 bytes into a 10-byte piece with 20 bytes after it, the pieces keep 7 bytes
        // and the whole read 27, and those 7 must match.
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
    // Read as unsigned char, so that bytes from 0x80 up pass; as a signed char they would be
    // negative and fail the comparison with 0x20.
    for (unsigned char c : request->target)
        require(c >= 0x20 && c != 0x7F, "a parsed target holds a control character");
    require(request->target.starts_with(request->path), "the path does not begin the target");
    if (const std::string* host = request->header("host")) {
        if (std::optional<HostHeader> parsed = HostHeader::parse(*host)) {
            // text() must be a fixed point: parsing it and writing it again gives the same text,
            // though it may differ from the header as sent.
            std::optional<HostHeader> again = HostHeader::parse(parsed->text());
            require(again && again->text() == parsed->text(), "an accepted Host value does not read back");
        }
    }
}

void webSocketFrames(ByteView input) {
    if (input.size() < 2)
        return;
    // Small limits reach the size checks with small inputs.
    const std::uint64_t limits[] = {125, 65536, WebServerLimits().maximumPayloadBytes(), 1000};
    // A second byte of 5 picks index 1, a limit of 65536.
    const std::uint64_t limit = limits[input[1] % 4];
    const ByteView stream = input.subspan(2);
    const FrameOutcome piecewise = decodeFrames(pieces(stream, input[0]), limit);
    const FrameOutcome whole = decodeFrames({stream}, limit);
    require(piecewise.error.has_value() == whole.error.has_value(), "pieces and the whole disagree on failing");
    // Only the errors are compared after a failure. The whole run fails in its single call and so
    // has no messages, while the pieces may have decoded some before the bad frame.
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
    // Compares optionals, so an encoding that no longer decodes fails too.
    require(ServerProbeMetadata::decode(json) == decoded, "decoded metadata does not survive encoding");
}

void browserMessage(ByteView input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    const std::optional<BrowserMessage> message = BrowserMessage::parse(text, false);
    // With exceptions off, bad JSON gives a discarded value, for which is_object is false.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    // The order matters: indexing a const object by a key it lacks is undefined, so contains goes
    // first.
    const bool typed = parsed.is_object() && parsed.contains("type") && parsed["type"].is_string();
    require(message.has_value() == typed, "a message parsed against its JSON");
    if (!message)
        return;
    // The check above has shown that "type" exists and is a string, so get cannot throw here.
    require(message->type() == parsed["type"].get<std::string>(), "the type read differs from the JSON's");
    requireFieldsReadByType(*message);
    requireInputSurvivesTheWire(*message);
}

} // namespace orvant::fuzz
