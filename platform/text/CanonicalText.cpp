/*
 * Passes UTF-8 through ICU's shared NFC normalizer by way of UTF-16. When ICU cannot supply the
 * normalizer or normalizing fails, the text comes back unchanged, byte for byte, and no error is
 * reported.
 */
#include "platform/text/CanonicalText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace orvant {

std::string canonicalComposition(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString composed = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string result;
    composed.toUTF8String(result);
    return result;
}

} // namespace orvant
