/*
 * Builds control frames from typed messages and converts frames to and from wire bytes. The
 * message builders serialize a payload, as JSON or as a TLV body, and hand it to the public
 * constructor, which checks its size and fills in the header. Decoding goes another way: it parses
 * the header, reads as many payload bytes as the header announces, and keeps that header as
 * received. Sequence numbers come from the caller; nothing here counts them.
 */
#include "protocol/ControlFrame.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteCursor.h"
#include "protocol/ClipboardMessage.h"
#include "protocol/FileTransferMessage.h"
#include "protocol/KeyboardInputEvent.h"
#include "protocol/PointerInputEvent.h"
#include "protocol/ScrollInputEvent.h"

#include <nlohmann/json.hpp>

namespace orvant {

namespace {

ControlFrame jsonFrame(ControlMessageType type, const nlohmann::json& object, std::uint32_t sequence) {
    // Without an indent argument dump() writes compact text, and it throws if a string, such as
    // the user name, is not valid UTF-8.
    std::string text = object.dump();
    return ControlFrame(type, 0, sequence, Bytes(text.begin(), text.end()));
}

} // namespace

ControlFrame::ControlFrame(ControlMessageType type, std::uint16_t flags, std::uint32_t sequence,
                           Bytes payload)
    : payload_(std::move(payload)) {
    // Uses the member because the parameter has already been moved from. The check must precede
    // the 32-bit cast below, which could otherwise cut a huge size down to a small one; exactly
    // 16,777,216 bytes still passes.
    if (payload_.size() > ControlHeader::maximumPayloadBytes) {
        throw BinaryCodingError::payloadTooLargeForSize(payload_.size());
    }
    header_.type = static_cast<std::uint16_t>(type);
    header_.flags = flags;
    header_.payloadLength = static_cast<std::uint32_t>(payload_.size());
    header_.sequence = sequence;
}

Bytes ControlFrame::encode() const {
    Bytes bytes = header_.encode();
    bytes.insert(bytes.end(), payload_.begin(), payload_.end());
    return bytes;
}

ControlFrame ControlFrame::decode(ByteView bytes) {
    ByteCursor cursor(bytes);
    ControlHeader header = ControlHeader::decode(cursor);
    // The header decoder has already refused lengths above 16 MiB, so this read is bounded.
    Bytes payload = cursor.readData(header.payloadLength);
    if (cursor.remaining() != 0) {
        throw BinaryCodingError::invalidValue("trailing bytes after control frame");
    }
    // The private constructor keeps the received minor version and type code; the public one would
    // set the version back to 1.0.
    return ControlFrame(header, std::move(payload));
}

ControlFrame ControlFrame::authRestart(const std::string& username, const std::string& password,
                                       std::uint32_t sequence, bool reopenWindows) {
    // Each inner pair starts with a string, so the JSON library builds an object and not an array
    // of arrays.
    nlohmann::json object = {
        {"username", username}, {"password", password}, {"reopenWindows", reopenWindows}};
    return jsonFrame(ControlMessageType::authRestart, object, sequence);
}

ControlFrame ControlFrame::setViewOnly(bool viewOnly, std::uint32_t sequence) {
    // For true the payload is {"viewOnly":true}, 17 bytes, so the encoded frame has 37.
    return jsonFrame(ControlMessageType::setViewOnly, {{"viewOnly", viewOnly}}, sequence);
}

ControlFrame ControlFrame::pointer(const PointerInputEvent& event, std::uint32_t sequence) {
    return ControlFrame(ControlMessageType::inputPointer, 0, sequence, event.encodeTLV());
}

ControlFrame ControlFrame::keyboard(const KeyboardInputEvent& event, std::uint32_t sequence) {
    return ControlFrame(ControlMessageType::inputKeyboard, 0, sequence, event.encodeTLV());
}

ControlFrame ControlFrame::scroll(const ScrollInputEvent& event, std::uint32_t sequence) {
    return ControlFrame(ControlMessageType::inputScroll, 0, sequence, event.encodeTLV());
}

ControlFrame ControlFrame::clipboard(const ClipboardMessage& message, std::uint32_t sequence) {
    return ControlFrame(ControlMessageType::clipboardData, 0, sequence, message.encodeTLV());
}

ControlFrame ControlFrame::fileTransfer(const FileTransferMessage& message, std::uint32_t sequence) {
    return ControlFrame(ControlMessageType::fileTransfer, 0, sequence, message.encodeTLV());
}

} // namespace orvant
