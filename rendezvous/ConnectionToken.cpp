/*
 * Turns a device ID, an optional password and a creation time into a compact text token, and reads
 * such tokens back. Encoding builds a query string, scrambles it behind a random prefix and
 * applies base64url; decoding undoes these steps in reverse order and gives nothing as soon as one
 * fails. Both directions share one XOR routine, so a change to its seed or label makes existing
 * tokens unreadable.
 */
#include "rendezvous/ConnectionToken.h"

#include "platform/text/UnicodeText.h"
#include "protocol/UTF8.h"
#include "rendezvous/WithoutBlanks.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"
#include "security/SecureRandom.h"
#include "security/WhiteSpace.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvant {

namespace {

constexpr std::string_view prefix = "ov1_";
constexpr std::size_t ivLength = 4;

// XORs `bytes` with the keystream of `iv`, in place; the same call scrambles and unscrambles.
void applyKeystream(ByteView iv, std::span<std::uint8_t> bytes) {
    Bytes seed(iv.begin(), iv.end());
    seed.insert(seed.end(), ConnectionToken::keystreamLabel.begin(), ConnectionToken::keystreamLabel.end());
    const crypto::Digest keystream = crypto::sha256(seed);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The digest has 32 bytes, so byte 32 of the text is combined with keystream byte 0 again.
        bytes[i] ^= keystream[i % keystream.size()];
    }
}

// Text with broken percent escapes is kept as it stands, so a malformed escape does not reject the
// whole token.
std::string decodedOrRaw(std::string_view value) {
    return removingPercentEncoding(value).value_or(std::string(value));
}

// Seconds since 1970 that the clock can hold (about 292 years either side): others count as no number.
std::optional<runtime::Clock::WallTime> parseTime(std::string_view text) {
    // Whole seconds exactly: through a double, late times would gain a fraction of a microsecond.
    std::int64_t wholeSeconds = 0;
    const auto [wholeEnd, wholeError] = std::from_chars(text.data(), text.data() + text.size(), wholeSeconds);
    // The whole text must be consumed, so "12x" is no number. The limit of 9,000,000,000 seconds
    // is 9.0e18 ns, just below the signed 64-bit maximum of about 9.22e18.
    if (wholeError == std::errc() && wholeEnd == text.data() + text.size() && wholeSeconds > -9'000'000'000 &&
        wholeSeconds < 9'000'000'000) {
        return runtime::Clock::WallTime(std::chrono::seconds(wholeSeconds));
    }
    // Reached for fractions such as "1.5", where the integer parse stops at the point, and for
    // whole numbers out of range, which are then refused below.
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Written as a negated comparison so that NaN, which from_chars can produce, is refused along
    // with infinities and large values.
    if (error != std::errc() || end != text.data() + text.size() || !(std::fabs(seconds) < 9e9)) {
        return std::nullopt;
    }
    return runtime::Clock::WallTime(std::chrono::duration_cast<runtime::Clock::WallTime::duration>(
        std::chrono::duration<double>(seconds)));
}

} // namespace

ConnectionToken::ConnectionToken(std::string_view deviceID, std::optional<std::string> password,
                                 runtime::Clock::WallTime createdAt)
    : deviceID_(withoutBlanks(deviceID))
    , password_(std::move(password))
    , createdAt_(createdAt) {}

std::string ConnectionToken::encode() const {
    std::string query = "id=" + deviceID_;
    if (password_ && !password_->empty()) {
        // Escaping keeps an '&' or '=' inside the password from being taken for a separator when
        // the token is decoded.
        query += "&pwd=" + percentEncoded(*password_, isAlphanumericCharacter);
    }
    // Fractions of a second are dropped here, so a decoded token equals the original only if its
    // time was a whole second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(createdAt_.time_since_epoch());
    query += "&ts=" + std::to_string(seconds.count());

    Bytes token = secureRandom(ivLength);
    token.insert(token.end(), query.begin(), query.end());
    // The first four bytes stay unscrambled because decode needs them to rebuild the keystream.
    // The views are taken after the last insert, which could have moved the buffer.
    applyKeystream(ByteView(token).first(ivLength), std::span(token).subspan(ivLength));
    return std::string(prefix) + base64::encodeURL(token);
}

std::optional<ConnectionToken> ConnectionToken::decode(std::string_view text, runtime::Clock::WallTime now) {
    if (!isValidUTF8(asBytes(text))) {
        return std::nullopt;
    }
    text = trimmingWhiteSpace(text);
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    std::optional<Bytes> bytes = base64::decodeURL(text.substr(prefix.size()));
    if (!bytes || bytes->size() <= ivLength) {
        return std::nullopt;
    }
    // Unscrambling happens inside `bytes`, and the query and its pieces are views into that
    // buffer, so it must live until parsing ends.
    const std::span<std::uint8_t> scrambled = std::span(*bytes).subspan(ivLength);
    applyKeystream(ByteView(*bytes).first(ivLength), scrambled);
    if (!isValidUTF8(scrambled)) {
        return std::nullopt;
    }
    const std::string_view query(reinterpret_cast<const char*>(scrambled.data()), scrambled.size());

    std::optional<std::string> deviceID;
    std::optional<std::string> password;
    // Stands unless a readable "ts" replaces it; a later unreadable one keeps whatever time was
    // found before it.
    runtime::Clock::WallTime createdAt = now;
    for (std::string_view rest = query; !rest.empty();) {
        const std::size_t ampersand = rest.find('&');
        std::string_view piece = rest.substr(0, ampersand);
        rest = ampersand == std::string_view::npos ? std::string_view() : rest.substr(ampersand + 1);

        // Leading '=' signs are skipped, so "==id=7" still has the key "id". A piece made up of
        // them alone becomes empty and is passed over below.
        piece.remove_prefix(std::min(piece.find_first_not_of('='), piece.size()));
        const std::size_t equals = piece.find('=');
        // Pieces with no '=' or nothing after it are ignored, so a later "pwd=" does not erase an
        // earlier password. The first '=' divides the piece: "id=a=b" gives the value "a=b".
        if (equals == std::string_view::npos || equals + 1 == piece.size()) {
            continue;
        }
        const std::string_view key = piece.substr(0, equals);
        const std::string_view value = piece.substr(equals + 1);
        if (key == "id") {
            deviceID = decodedOrRaw(value);
        } else if (key == "pwd") {
            password = decodedOrRaw(value);
        } else if (key == "ts") {
            createdAt = parseTime(value).value_or(createdAt);
        }
    }
    // An ID of blanks only names no device either.
    if (!deviceID || withoutBlanks(*deviceID).empty()) {
        return std::nullopt;
    }
    return ConnectionToken(*deviceID, std::move(password), createdAt);
}

} // namespace orvant
