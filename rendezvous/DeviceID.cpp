/*
 * Turns a machine identifier or typed text into a nine-digit number. current() gathers the
 * identifier, edition and mode, forMachine() joins them into one text, and compute() hashes that
 * down to a number; parse() is the other way in, from digits a person entered. Both ways end in
 * the constructor, which keeps the value within the range.
 */
#include "rendezvous/DeviceID.h"

#include "edition/AppEditionConfig.h"
#include "platform/text/UnicodeText.h"
#include "protocol/Bytes.h"
#include "rendezvous/HWIDProvider.h"
#include "security/CryptoPrimitives.h"

#include <fmt/format.h>

namespace orvant {

namespace {

// 900000000 values, so a remainder of 0 to 899999999 plus `lowest` covers exactly the permitted
// range.
constexpr std::uint64_t span = DeviceID::highest - DeviceID::lowest + 1;

} // namespace

DeviceID::DeviceID(std::uint64_t rawNumber)
    : rawNumber_(rawNumber >= lowest && rawNumber <= highest ? rawNumber : rawNumber % span + lowest) {}

std::string DeviceID::plainString() const {
    return fmt::format("{:09}", rawNumber_);
}

std::string DeviceID::formatted() const {
    const std::string digits = plainString();
    return digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6);
}

DeviceID DeviceID::compute(std::string_view text) {
    const std::string hashed = lowercased(HWIDProvider::normalizeHWID(text));
    const crypto::Digest digest = crypto::sha256(asBytes(hashed));
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // The shift binds tighter than the "or": bytes 0x01, 0x02 give 0x0102. Eight bytes fill
        // the 64 bits exactly, so nothing is shifted out.
        number = number << 8 | digest[i];
    }
    return DeviceID(number % span + lowest);
}

DeviceID DeviceID::forMachine(std::string_view machineIdentifier, LicensingEdition edition,
                              bool developerMode) {
    std::string text(machineIdentifier);
    if (edition != LicensingEdition::ru) {
        text += "_global";
    }
    if (developerMode) {
        text += "_dev";
    }
    return compute(text);
}

DeviceID DeviceID::current() {
    return forMachine(HWIDProvider::getHWID(), AppEditionConfig::current().edition(),
                      AppEditionConfig::isDevMode());
}

std::optional<DeviceID> DeviceID::parse(std::string_view text) {
    const std::optional<std::u32string> scalars = unicodeScalars(text);
    if (!scalars) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    int digits = 0;
    for (char32_t scalar : *scalars) {
        if (!isNumberCharacter(scalar)) {
            continue;
        }
        // A number that is no ASCII digit ("٢", "½") cannot be read as a decimal number.
        if (scalar < U'0' || scalar > U'9' || ++digits > 9) {
            return std::nullopt;
        }
        number = number * 10 + (scalar - U'0');
    }
    if (digits != 9) {
        return std::nullopt;
    }
    // Leading zeros count as digits: "012345678" reads as 12345678, which is below `lowest`, so
    // the constructor makes it 112345678.
    return DeviceID(number);
}

} // namespace orvant
