#pragma once

#include "protocol/Bytes.h"
#include "protocol/ControlHeader.h"
#include "protocol/ControlMessageType.h"

#include <string>

namespace orvant {

struct PointerInputEvent;
struct KeyboardInputEvent;
struct ScrollInputEvent;
struct ClipboardMessage;
struct FileTransferMessage;

// A control-channel frame: header plus payload, with header.payloadLength always equal to the payload size.
class ControlFrame {
public:
    // Version 1.0; raises payloadTooLarge (size clamped to 32 bits) above 16 MiB.
    ControlFrame(ControlMessageType type, std::uint16_t flags, std::uint32_t sequence, Bytes payload);

    const ControlHeader& header() const noexcept { return header_; }
    const Bytes& payload() const noexcept { return payload_; }

    Bytes encode() const;
    // Exactly one frame: trailing bytes raise invalidValue, too few raise truncated. The code is not mapped.
    static ControlFrame decode(ByteView bytes);

    // Viewer-side builders whose payloads are compact JSON objects. A JSON writer failure passes through.
    static ControlFrame authRestart(const std::string& username, const std::string& password,
                                    std::uint32_t sequence, bool reopenWindows);
    static ControlFrame setViewOnly(bool viewOnly, std::uint32_t sequence);

    // Frames with flags 0 carrying the message's TLV body; encoding errors pass through.
    static ControlFrame pointer(const PointerInputEvent& event, std::uint32_t sequence);
    static ControlFrame keyboard(const KeyboardInputEvent& event, std::uint32_t sequence);
    static ControlFrame scroll(const ScrollInputEvent& event, std::uint32_t sequence);
    static ControlFrame clipboard(const ClipboardMessage& message, std::uint32_t sequence);
    static ControlFrame fileTransfer(const FileTransferMessage& message, std::uint32_t sequence);

    friend bool operator==(const ControlFrame&, const ControlFrame&) = default;

private:
    ControlFrame(ControlHeader header, Bytes payload)
        : header_(header)
        , payload_(std::move(payload)) {}

    ControlHeader header_;
    Bytes payload_;
};

} // namespace orvant
