#pragma once

#include <string>

namespace orvant {

// The MIME type and value that mark clipboard data as a secret (the password managers' convention):
// clipboard history keeps no copy, and the viewers' clipboard sync never forwards it.
inline constexpr const char* secretHintMimeType = "x-kde-passwordManagerHint";
inline constexpr const char* secretHintValue = "secret";

// Replaces the clipboard with `secret` as plain text, marked secret. Needs the Qt GUI application.
void copySecretToClipboard(const std::string& secret);

} // namespace orvant
