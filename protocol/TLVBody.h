#pragma once

#include "protocol/Bytes.h"
#include "protocol/TLV.h"

#include <map>
#include <optional>
#include <string_view>

namespace orvant {

// Builds a message body field by field at the protocol's fixed widths; callers add fields in ascending id.
class TLVBodyWriter {
public:
    TLVBodyWriter& addUInt8(std::uint16_t id, std::uint8_t value);
    TLVBodyWriter& addBool(std::uint16_t id, bool value) { return addUInt8(id, value ? 1 : 0); }
    TLVBodyWriter& addUInt16(std::uint16_t id, std::uint16_t value);
    TLVBodyWriter& addUInt32(std::uint16_t id, std::uint32_t value);
    TLVBodyWriter& addInt32(std::uint16_t id, std::int32_t value) {
        return addUInt32(id, static_cast<std::uint32_t>(value));
    }
    TLVBodyWriter& addBytes(std::uint16_t id, ByteView value);
    TLVBodyWriter& addText(std::uint16_t id, std::string_view text) { return addBytes(id, asBytes(text)); }

    // Raises malformedField(id) for a value over the TLV cap.
    Bytes encode() const { return TLV::encode(fields_); }

private:
    std::vector<TLVField> fields_;
};

// The field-map form of decoding: the whole body is decoded first (its errors pass through), then a
// repeated id raises malformedField(id). Lookups of an absent required id raise malformedField(id).
class TLVFieldMap {
public:
    explicit TLVFieldMap(ByteView body);

    std::optional<ByteView> find(std::uint16_t id) const;
    ByteView require(std::uint16_t id) const;
    std::uint8_t requireUInt8(std::uint16_t id) const;
    std::uint16_t requireUInt16(std::uint16_t id) const;
    std::uint32_t requireUInt32(std::uint16_t id) const;
    std::int32_t requireInt32(std::uint16_t id) const { return static_cast<std::int32_t>(requireUInt32(id)); }

private:
    std::map<std::uint16_t, Bytes> values_;
};

} // namespace orvant
