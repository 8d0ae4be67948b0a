/*
 * Validates the ready message and maps it to and from TLV fields 1 to 6. Decoding turns raw codes
 * into enums, rebuilds the binding from its two byte fields and passes the result to the
 * constructor, which applies the port, stream ID and enum rules. Fields 5 and 6 may be missing
 * when reading but are always written, so a body without them encodes again with both set to 0.
 */
#include "protocol/SessionReady.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/RawEnum.h"
#include "protocol/TLVBody.h"

namespace orvant {

namespace {

// Absent reads as unspecified (raw 0); a present value must be a known code.
template <class Enum, class FromRaw>
Enum optionalEnumField(const TLVFieldMap& fields, std::uint16_t id, FromRaw fromRaw,
                       const char* unsupportedText) {
    std::optional<ByteView> value = fields.find(id);
    if (!value) {
        return static_cast<Enum>(0);
    }
    // An explicit 0 gives the same result as a missing field, while a code such as 3 raises
    // instead of falling back to unspecified.
    std::optional<Enum> decoded = fromRaw(ovUInt8(*value));
    if (!decoded) {
        throw BinaryCodingError::invalidValue(unsupportedText);
    }
    return *decoded;
}

} // namespace

// The bounds mirror the enumerators. A new enumerator needs a wider range here, or both the
// decoder and the constructor refuse it.
std::optional<SessionReady::DisplayKind> SessionReady::displayKindFromRawValue(std::uint8_t raw) {
    return enumInRange<DisplayKind, std::uint8_t>(raw, 0, 2);
}

std::optional<SessionReady::InputAvailability> SessionReady::inputAvailabilityFromRawValue(std::uint8_t raw) {
    return enumInRange<InputAvailability, std::uint8_t>(raw, 0, 2);
}

SessionReady::SessionReady(MediaSessionBinding mediaBinding, std::uint16_t mediaPort,
                           std::uint32_t videoStreamID, DisplayKind displayKind,
                           InputAvailability inputAvailability)
    : mediaBinding_(std::move(mediaBinding))
    , mediaPort_(mediaPort)
    , videoStreamID_(videoStreamID)
    , displayKind_(displayKind)
    , inputAvailability_(inputAvailability) {
    // The enums are tested here too because a caller can cast any byte into them. unspecified
    // passes.
    if (mediaPort_ == 0 || videoStreamID_ == 0 ||
        !displayKindFromRawValue(static_cast<std::uint8_t>(displayKind_)) ||
        !inputAvailabilityFromRawValue(static_cast<std::uint8_t>(inputAvailability_))) {
        throw BinaryCodingError::invalidValue("invalid session ready");
    }
}

Bytes SessionReady::encodeTLV() const {
    return TLVBodyWriter()
        .addBytes(1, mediaBinding_.sessionID())
        .addBytes(2, mediaBinding_.token())
        .addUInt16(3, mediaPort_)
        .addUInt32(4, videoStreamID_)
        .addUInt8(5, static_cast<std::uint8_t>(displayKind_))
        .addUInt8(6, static_cast<std::uint8_t>(inputAvailability_))
        .encode();
}

SessionReady SessionReady::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    // The optional codes are decoded first, so an unsupported one is reported before a missing
    // binding, port or stream ID.
    auto displayKind = optionalEnumField<DisplayKind>(fields, 5, displayKindFromRawValue,
                                                      "unsupported session display kind");
    auto inputAvailability = optionalEnumField<InputAvailability>(fields, 6, inputAvailabilityFromRawValue,
                                                                  "unsupported session input availability");
    ByteView sessionID = fields.require(1);
    ByteView token = fields.require(2);
    // Both views point into bytes owned by fields, which ends with this call, so the binding is
    // given copies.
    MediaSessionBinding binding(Bytes(sessionID.begin(), sessionID.end()), Bytes(token.begin(), token.end()));
    std::uint16_t mediaPort = fields.requireUInt16(3);
    std::uint32_t videoStreamID = fields.requireUInt32(4);
    return SessionReady(std::move(binding), mediaPort, videoStreamID, displayKind, inputAvailability);
}

} // namespace orvant
