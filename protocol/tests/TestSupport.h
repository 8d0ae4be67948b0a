/*
 * Shared helpers for the protocol tests: they build byte strings and edited TLV bodies, and turn
 * thrown coding errors into values that can be compared. A typical test wraps each decoding call
 * in a named case and passes the list to one checking function.
 */
#pragma once

#include "platform/runtime/testing/ExpectError.h"
#include "protocol/BinaryCodingError.h"
#include "protocol/Bytes.h"
#include "protocol/TLV.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>

namespace orvant {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// error type and not move into testing_support.
inline void PrintTo(const BinaryCodingError& error, std::ostream* out) {
    *out << error.what();
}

namespace testing_support {

using orvant::testing::errorOf;

template <class Body> std::optional<BinaryCodingError> codingError(Body&& body) {
    return errorOf<BinaryCodingError>(std::forward<Body>(body));
}

// A named call expected to raise one coding error.
struct DecodeCase {
    const char* name;
    std::function<void()> run;
    BinaryCodingError expected;
};

// The lambda owns a copy of the body, so a case can run after the caller's bytes are gone.
template <class Message> std::function<void()> decodingTLV(Bytes body) {
    return [body] {
        Message::decodeTLV(body);
    };
}

// A call that raises no coding error yields nullopt, which differs from the expected error and
// fails under the case's name.
inline void expectCodingErrors(std::span<const DecodeCase> cases) {
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(codingError(c.run), c.expected) << c.name;
    }
}

// "00 01 ff" -> {0x00, 0x01, 0xff}
inline Bytes hex(const std::string& text) {
    // Bytes must be separated by white space: "0001" would be read as one number and narrowed to a
    // single 0x01.
    Bytes bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// body with field id's value replaced, or the field dropped when value is none.
inline Bytes withField(const Bytes& body, std::uint16_t id, std::optional<Bytes> value) {
    // Replacement keeps the field's position and applies to every field with that id; an absent id
    // is not added. The body itself must decode.
    std::vector<TLVField> fields;
    for (TLVField& field : TLV::decode(body)) {
        if (field.id != id) {
            fields.push_back(std::move(field));
        } else if (value) {
            fields.push_back({id, *value});
        }
    }
    return TLV::encode(fields);
}

inline Bytes filled(std::size_t count, std::uint8_t value = 0xAB) {
    return Bytes(count, value);
}

} // namespace testing_support
} // namespace orvant
