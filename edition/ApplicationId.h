#pragma once

#include <string_view>

namespace orvant {

// The application's reverse-DNS identifier, fixed at build time; a developer build ends in ".dev".
std::string_view applicationId();

} // namespace orvant
