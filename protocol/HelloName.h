#pragma once

#include "protocol/Bytes.h"

#include <string>

namespace orvant {

// The peer names of the two hellos: 1 to 255 bytes of UTF-8.
bool isValidHelloName(const std::string& name);

// A decoded name field; raises invalidValue(notUTF8Text) for bytes that are not UTF-8.
std::string decodeHelloName(ByteView value, const char* notUTF8Text);

} // namespace orvant
