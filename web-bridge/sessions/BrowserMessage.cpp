/*
 * Parses one JSON message and gives typed access to its fields. Each accessor looks the field up
 * through field() and answers a missing or wrongly typed one with an empty result instead of an
 * exception. The whole-number accessors build on each other: integerClamped() calls
 * integerWithin(), which calls integer() for the exact conversion.
 */
#include "web-bridge/sessions/BrowserMessage.h"

#include <cmath>

namespace orvant {

std::optional<BrowserMessage> BrowserMessage::parse(std::string_view text, bool sealed) {
    nlohmann::json fields = nlohmann::json::parse(text, nullptr, false);
    // A syntax error yields a discarded value, which is not an object either, so one test covers
    // both cases.
    if (!fields.is_object())
        return std::nullopt;
    auto type = fields.find("type");
    if (type == fields.end() || !type->is_string())
        return std::nullopt;
    // `type` points into `fields`, so the name must be copied out before `fields` is moved.
    std::string name = type->get<std::string>();
    return BrowserMessage(std::move(name), std::move(fields), sealed);
}

// The pointer refers into fields_ and is valid only while this message lives. A JSON null is found
// like any value and then fails the callers' type tests.
const nlohmann::json* BrowserMessage::field(const char* name) const {
    auto found = fields_.find(name);
    return found == fields_.end() ? nullptr : &*found;
}

std::optional<std::string> BrowserMessage::string(const char* name) const {
    const nlohmann::json* value = field(name);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> BrowserMessage::boolean(const char* name) const {
    const nlohmann::json* value = field(name);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<double> BrowserMessage::number(const char* name) const {
    const nlohmann::json* value = field(name);
    if (!value || !value->is_number())
        return std::nullopt;
    // Integers are accepted too, but beyond 2^53 a double may round them; integer() keeps them
    // exact.
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

BrowserMessage::BoundedInteger BrowserMessage::integerWithin(const char* name, std::int64_t min,
                                                            std::int64_t max) const {
    BoundedInteger result;
    const nlohmann::json* value = field(name);
    if (!value || !value->is_number())
        return result;
    // Asking without bounds separates the two failures: no value here means a fraction or a number
    // beyond 64 bits, and the bounds are tested afterwards. With bounds 1 to 60, 75 and 1e20 are
    // out of range, while 30.5 merely gives no value.
    result.value = integer(name);
    if (!result.value) {
        // A whole number beyond 64 bits is out of any range; a fraction is no integer at all.
        const double number = value->get<double>();
        result.outOfRange = std::isfinite(number) && number == std::trunc(number);
        return result;
    }
    if (*result.value < min || *result.value > max) {
        result.outOfRange = true;
        result.value.reset();
    }
    return result;
}

std::optional<std::int64_t> BrowserMessage::integerClamped(const char* name, std::int64_t min,
                                                           std::int64_t max) const {
    const BoundedInteger bounded = integerWithin(name, min, max);
    if (!bounded.outOfRange)
        return bounded.value;
    // outOfRange is set only for a field that exists and is a number, so `value` is not null here.
    // The double is exact enough to tell the side: with bounds 1 to 2, 7 becomes 2 and -1e20
    // becomes 1.
    const nlohmann::json* value = field(name);
    return value->get<double>() < static_cast<double>(min) ? min : max;
}

std::optional<std::int64_t> BrowserMessage::integer(const char* name, std::int64_t min, std::int64_t max) const {
    const nlohmann::json* value = field(name);
    if (!value)
        return std::nullopt;
    std::int64_t whole = 0;
    // is_number_integer() is also true for unsigned values, which need their own branch because
    // those above INT64_MAX would turn negative in the cast.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        whole = value->get<std::int64_t>();
    } else if (value->is_number_unsigned()) {
        const std::uint64_t unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        whole = static_cast<std::int64_t>(unsignedValue);
    } else if (value->is_number_float()) {
        // A float without a fraction counts as whole, so 60.0 gives 60 and 60.5 gives nothing. The
        // range test must precede the cast, which is undefined for values that do not fit.
        const double number = value->get<double>();
        // 2^63 is the first double beyond the signed range.
        if (!std::isfinite(number) || number != std::trunc(number) || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        whole = static_cast<std::int64_t>(number);
    } else {
        return std::nullopt;
    }
    if (whole < min || whole > max)
        return std::nullopt;
    return whole;
}

std::map<std::string, bool> BrowserMessage::booleanMap(const char* name) const {
    std::map<std::string, bool> map;
    const nlohmann::json* value = field(name);
    if (!value || !value->is_object())
        return map;
    for (const auto& [key, entry] : value->items()) {
        // One bad entry discards the entries already read: {"shift": true, "alt": 1} gives an
        // empty map.
        if (!entry.is_boolean())
            return {};
        map[key] = entry.get<bool>();
    }
    return map;
}

} // namespace orvant
