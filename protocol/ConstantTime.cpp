/*
 * Compares byte views of equal length with OpenSSL's CRYPTO_memcmp, whose running time does not
 * depend on the contents.
 */
#include "protocol/ConstantTime.h"

#include <openssl/crypto.h>

namespace orvant {

bool constantTimeEquals(ByteView a, ByteView b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Two empty views are equal; testing that first keeps their possibly null pointers out of the
    // call.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace orvant
