/*
 * Gives message types typed access to a TLV body. The writer collects fields and encodes them in
 * call order; the map decodes a body once, owns the values and hands out views or integers.
 * Lookups go through find, and the require methods add the error for an absent id.
 */
#include "protocol/TLVBody.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/ByteConversions.h"
#include "protocol/ByteWriter.h"

namespace orvant {

// Repeats are not caught while writing: an id added twice still encodes, but TLVFieldMap refuses
// the result.
TLVBodyWriter& TLVBodyWriter::addUInt8(std::uint16_t id, std::uint8_t value) {
    fields_.push_back({id, Bytes{value}});
    return *this;
}

TLVBodyWriter& TLVBodyWriter::addUInt16(std::uint16_t id, std::uint16_t value) {
    fields_.push_back({id, ovUInt16(value)});
    return *this;
}

TLVBodyWriter& TLVBodyWriter::addUInt32(std::uint16_t id, std::uint32_t value) {
    ByteWriter writer;
    writer.append(value);
    fields_.push_back({id, std::move(writer).take()});
    return *this;
}

TLVBodyWriter& TLVBodyWriter::addBytes(std::uint16_t id, ByteView value) {
    fields_.push_back({id, Bytes(value.begin(), value.end())});
    return *this;
}

TLVFieldMap::TLVFieldMap(ByteView body) {
    for (TLVField& field : TLV::decode(body)) {
        // Only the value is moved, so field.id can still be used in the error.
        auto [position, inserted] = values_.try_emplace(field.id, std::move(field.value));
        if (!inserted) {
            throw BinaryCodingError::malformedField(field.id);
        }
    }
}

// An empty value comes back as an empty view, distinct from nullopt. Views are valid only while
// this map lives.
std::optional<ByteView> TLVFieldMap::find(std::uint16_t id) const {
    auto position = values_.find(id);
    if (position == values_.end()) {
        return std::nullopt;
    }
    return ByteView(position->second);
}

ByteView TLVFieldMap::require(std::uint16_t id) const {
    std::optional<ByteView> value = find(id);
    if (!value) {
        throw BinaryCodingError::malformedField(id);
    }
    return *value;
}

std::uint8_t TLVFieldMap::requireUInt8(std::uint16_t id) const {
    return ovUInt8(require(id));
}

std::uint16_t TLVFieldMap::requireUInt16(std::uint16_t id) const {
    return ovUInt16(require(id));
}

std::uint32_t TLVFieldMap::requireUInt32(std::uint16_t id) const {
    return ovUInt32(require(id));
}

} // namespace orvant
