#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orvant {

// One JSON message from a browser: its type, its fields, and whether it arrived sealed. A field of another
// JSON type than the one asked for counts as absent.
class BrowserMessage {
public:
    // None unless `text` is a JSON object with a string "type".
    static std::optional<BrowserMessage> parse(std::string_view text, bool sealed);

    const std::string& type() const { return type_; }
    bool isSealed() const { return sealed_; }
    const nlohmann::json& fields() const { return fields_; }

    std::optional<std::string> string(const char* name) const;
    std::optional<bool> boolean(const char* name) const;
    // Any finite JSON number.
    std::optional<double> number(const char* name) const;
    // A whole JSON number within min ... max.
    std::optional<std::int64_t> integer(const char* name, std::int64_t min = INT64_MIN,
                                        std::int64_t max = INT64_MAX) const;
    // An optional integer field with bounds: absent (or not a whole number) gives no value; a whole number
    // outside min ... max is out of range, which makes the whole message ignored.
    struct BoundedInteger {
        bool outOfRange = false;
        std::optional<std::int64_t> value;
    };
    BoundedInteger integerWithin(const char* name, std::int64_t min, std::int64_t max) const;
    // The same field brought into min ... max: a whole number beyond a bound (beyond 64 bits included)
    // becomes that bound; absent or not a whole number gives no value.
    std::optional<std::int64_t> integerClamped(const char* name, std::int64_t min, std::int64_t max) const;
    // An object whose values are all booleans; empty otherwise.
    std::map<std::string, bool> booleanMap(const char* name) const;

private:
    BrowserMessage(std::string type, nlohmann::json fields, bool sealed)
        : type_(std::move(type))
        , fields_(std::move(fields))
        , sealed_(sealed) {}

    const nlohmann::json* field(const char* name) const;

    std::string type_;
    nlohmann::json fields_;
    bool sealed_;
};

} // namespace orvant
