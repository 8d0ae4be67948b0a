#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// `count` bytes from the system's cryptographic random generator, for verifiers and challenges. Throws
// PasswordAuthenticationError::randomGenerationFailed with the generator's status.
Bytes secureRandom(std::size_t count);

} // namespace orvant
