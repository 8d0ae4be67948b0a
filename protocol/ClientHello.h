#pragma once

#include "protocol/Bytes.h"

#include <optional>
#include <string>

namespace orvant {

// The viewer's opening message: its name and, when it resumes a session, a 32-byte resume token.
class ClientHello {
public:
    static constexpr std::size_t resumeTokenByteCount = 32;

    // Raises invalidValue("invalid client hello"): the name must be 1 to 255 bytes of valid UTF-8.
    ClientHello(std::string clientName, std::optional<Bytes> resumeToken);

    const std::string& clientName() const noexcept { return clientName_; }
    const std::optional<Bytes>& resumeToken() const noexcept { return resumeToken_; }

    Bytes encodeTLV() const;
    static ClientHello decodeTLV(ByteView body);

    friend bool operator==(const ClientHello&, const ClientHello&) = default;

private:
    std::string clientName_;
    std::optional<Bytes> resumeToken_;
};

} // namespace orvant
