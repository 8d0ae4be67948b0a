/*
 * Builds a NetworkError by storing the code beside its category's message text.
 */
#include "platform/network/NetworkError.h"

namespace orvant {

NetworkError NetworkError::from(const boost::system::error_code& code) {
    return {code, code.message()};
}

} // namespace orvant
