#pragma once

#include "protocol/Bytes.h"

#include <string>

namespace orvant {

// The host's answer to the hello: its name and a 16-byte instance ID.
class ServerHello {
public:
    static constexpr std::size_t instanceIDByteCount = 16;

    // Raises invalidValue("invalid server hello"): the name must be 1 to 255 bytes of valid UTF-8.
    ServerHello(std::string serverName, Bytes serverInstanceID);

    const std::string& serverName() const noexcept { return serverName_; }
    const Bytes& serverInstanceID() const noexcept { return serverInstanceID_; }

    Bytes encodeTLV() const;
    static ServerHello decodeTLV(ByteView body);

    friend bool operator==(const ServerHello&, const ServerHello&) = default;

private:
    std::string serverName_;
    Bytes serverInstanceID_;
};

} // namespace orvant
