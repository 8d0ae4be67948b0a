#pragma once

#include "protocol/Bytes.h"

#include <string>
#include <string_view>

// The server's answers, byte for byte. Every one but the upgrade carries "Connection: close": a
// connection serves one request.
namespace orvant::HTTPAnswers {

Bytes notFound();
// "OK" for the client log routes.
Bytes logAccepted();
// CORS preflights of the read-only routes (GET, OPTIONS, HEAD) and of the restart route (POST, OPTIONS).
Bytes readOnlyPreflight();
Bytes restartPreflight();
Bytes redirect(std::string_view location);
// JSON of the probe and LAN routes; the Content-Length is the body's also when the body is left out (HEAD).
Bytes discovery(std::string_view json, bool withBody);
// 200 when success, else 400.
Bytes restart(bool success, std::string_view json);
Bytes file(std::string_view mimeType, ByteView content, bool withBody);
Bytes switchingProtocols(std::string_view acceptKey);

} // namespace orvant::HTTPAnswers
