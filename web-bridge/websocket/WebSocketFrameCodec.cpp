/*
 * Turns payloads into server frames and a connection's incoming bytes into whole messages. On the
 * way out, encodeHead writes the head and encode puts the payload behind it. On the way in,
 * decodeClientFrames walks the buffer frame by frame: it checks the head, waits until the whole
 * frame has arrived, unmasks it, then emits a message or adds to the one being gathered. The
 * caller passes the same buffer and fragment state to each read of a connection. computeAcceptKey
 * stands apart and serves the opening handshake.
 */
#include "web-bridge/websocket/WebSocketFrameCodec.h"

#include "protocol/UTF8.h"
#include "security/Base64.h"
#include "web-bridge/websocket/WebSocketFrameError.h"

#include <array>
#include <openssl/sha.h>

namespace orvant::WebSocketFrameCodec {

namespace {

constexpr std::string_view acceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The caller must have checked that `count` bytes are there, and `count` may not exceed 8 or the
// top bytes are shifted out. The bytes 0x01 0x2C give 1 * 256 + 44 = 300.
std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Runs on the whole message, not on each fragment, because a multi-byte character may be split
// between two frames.
WebSocketMessage textMessage(ByteView payload) {
    if (!isValidUTF8(payload))
        throw WebSocketFrameError::invalidUTF8();
    return WebSocketMessage::text(std::string(payload.begin(), payload.end()));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Removes the first `count` bytes of `buffer` when the decoding ends, however it ends.
class Consumed {
public:
    explicit Consumed(Bytes& buffer)
        : buffer_(buffer) {}
    // A copy would erase the same bytes a second time.
    Consumed(const Consumed&) = delete;
    Consumed& operator=(const Consumed&) = delete;
    ~Consumed() { buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count)); }

    // Bytes of the frames taken so far; it must stay within the buffer's size, since the
    // destructor erases that many in one go.
    std::size_t count = 0;

private:
    Bytes& buffer_;
};

} // namespace

Bytes encodeHead(WebSocketOpcode opcode, std::uint64_t payloadLength) {
    Bytes head;
    // The longest head is 2 bytes plus an 8-byte length.
    head.reserve(10);
    head.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
    // Lengths up to 125 fit in the second byte; 126 and 127 there announce a 2-byte or 8-byte
    // length, high byte first. A length of 300 is written as 126, 0x01, 0x2C.
    if (payloadLength < 126) {
        head.push_back(static_cast<std::uint8_t>(payloadLength));
    } else if (payloadLength <= 0xFFFF) {
        head.push_back(126);
        head.push_back(static_cast<std::uint8_t>(payloadLength >> 8));
        head.push_back(static_cast<std::uint8_t>(payloadLength));
    } else {
        head.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            head.push_back(static_cast<std::uint8_t>(payloadLength >> shift));
    }
    return head;
}

Bytes encode(WebSocketOpcode opcode, ByteView payload) {
    Bytes frame = encodeHead(opcode, payload.size());
    frame.reserve(payload.size() + 10);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes encodeText(std::string_view text) {
    return encode(WebSocketOpcode::text, asBytes(text));
}

Bytes encodeBinary(ByteView payload) {
    return encode(WebSocketOpcode::binary, payload);
}

std::string computeAcceptKey(std::string_view clientKey) {
    while (!clientKey.empty() && isBlank(clientKey.front()))
        clientKey.remove_prefix(1);
    while (!clientKey.empty() && isBlank(clientKey.back()))
        clientKey.remove_suffix(1);
    // The key is hashed as the text it arrived as, not decoded first. The raw 20-byte digest, not
    // its hex form, becomes 28 Base64 characters.
    std::string input(clientKey);
    input += acceptGUID;
    std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    return base64::encode(digest);
}

std::vector<WebSocketMessage> decodeClientFrames(Bytes& buffer, std::optional<WebSocketOpcode>& fragmentedOpcode,
                                                 Bytes& fragmentedPayload, std::uint64_t payloadLimit) {
    std::vector<WebSocketMessage> messages;
    Consumed consumed(buffer);
    while (buffer.size() - consumed.count >= 2) {
        // The buffer keeps its bytes until `consumed` is destroyed, so pointers into it hold
        // throughout the loop.
        const std::uint8_t* frame = buffer.data() + consumed.count;
        const std::size_t available = buffer.size() - consumed.count;
        const bool fin = (frame[0] & 0x80) != 0;
        const std::uint8_t rawOpcode = frame[0] & 0x0F;
        const std::optional<WebSocketOpcode> opcode = webSocketOpcodeFromRawValue(rawOpcode);
        if (!opcode)
            throw WebSocketFrameError::invalidOpcode(rawOpcode);
        if ((frame[1] & 0x80) == 0)
            throw WebSocketFrameError::unmaskedClientFrame();

        std::uint64_t length = frame[1] & 0x7F;
        std::size_t headLength = 2;
        if (length == 126) {
            if (available < 4)
                break;
            length = readBigEndian(frame + 2, 2);
            headLength = 4;
        } else if (length == 127) {
            if (available < 10)
                break;
            length = readBigEndian(frame + 2, 8);
            headLength = 10;
        }
        const bool isControl = *opcode == WebSocketOpcode::ping || *opcode == WebSocketOpcode::pong ||
                               *opcode == WebSocketOpcode::close;
        if (isControl && length > WebServerLimits::maximumControlPayloadBytes)
            throw WebSocketFrameError::controlFrameTooLarge(length);
        // Judged from the head alone, so an oversized frame is refused before its payload is
        // waited for or allocated.
        if (length > payloadLimit)
            throw WebSocketFrameError::frameTooLarge(length);
        // Written as subtractions because `length` can be close to 2^64 if the limit allows it,
        // and adding the head to it could wrap around. The 4 is the masking key.
        if (available < headLength + 4 || available - headLength - 4 < length)
            break;

        const std::uint8_t* key = frame + headLength;
        const std::uint8_t* masked = key + 4;
        Bytes payload(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = masked[i] ^ key[i % 4];
        // Counted before the switch, so a frame whose content is refused below is erased too,
        // while one refused by its head stays in the buffer.
        consumed.count += headLength + 4 + static_cast<std::size_t>(length);

        // Control frames leave the fragment state alone, so a ping may arrive between two
        // fragments of a message.
        switch (*opcode) {
        case WebSocketOpcode::pong:
            messages.push_back(WebSocketMessage::pong(std::move(payload)));
            break;
        case WebSocketOpcode::ping:
            messages.push_back(WebSocketMessage::ping(std::move(payload)));
            break;
        case WebSocketOpcode::close:
            messages.push_back(WebSocketMessage::close());
            break;
        case WebSocketOpcode::continuation:
            if (!fragmentedOpcode)
                throw WebSocketFrameError::invalidOpcode(0);
            fragmentedPayload.insert(fragmentedPayload.end(), payload.begin(), payload.end());
            // The check on each frame does not bound the sum: with a limit of 100, two fragments
            // of 60 pass singly but reach 120 here.
            if (fragmentedPayload.size() > payloadLimit)
                throw WebSocketFrameError::frameTooLarge(fragmentedPayload.size());
            if (fin) {
                // The state is emptied before textMessage can throw, so invalid text leaves no
                // half-finished message behind. Continuation frames carry opcode 0, hence the kind
                // comes from the first fragment.
                Bytes whole = std::move(fragmentedPayload);
                const WebSocketOpcode first = *fragmentedOpcode;
                fragmentedPayload.clear();
                fragmentedOpcode.reset();
                if (first == WebSocketOpcode::text)
                    messages.push_back(textMessage(whole));
                else
                    messages.push_back(WebSocketMessage::binary(std::move(whole)));
            }
            break;
        case WebSocketOpcode::text:
        case WebSocketOpcode::binary:
            if (fin) {
                if (*opcode == WebSocketOpcode::text)
                    messages.push_back(textMessage(payload));
                else
                    messages.push_back(WebSocketMessage::binary(std::move(payload)));
            } else {
                // A new first fragment replaces a message still in progress.
                fragmentedOpcode = *opcode;
                fragmentedPayload = std::move(payload);
            }
            break;
        }
    }
    return messages;
}

// Suits a buffer that holds its messages whole: fragments still waiting for their last frame are
// erased from it and vanish with the local state.
std::vector<WebSocketMessage> decodeClientFrames(Bytes& buffer) {
    std::optional<WebSocketOpcode> fragmentedOpcode;
    Bytes fragmentedPayload;
    return decodeClientFrames(buffer, fragmentedOpcode, fragmentedPayload);
}

} // namespace orvant::WebSocketFrameCodec
