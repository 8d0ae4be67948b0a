/*
 * Converts the host's hello to and from a TLV body, with the name in field 1 and the instance ID
 * in field 2. decodeTLV() leaves the length checks to the constructor, so received and locally
 * built hellos obey the same limits.
 */
#include "protocol/ServerHello.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/HelloName.h"
#include "protocol/TLVBody.h"

namespace orvant {

ServerHello::ServerHello(std::string serverName, Bytes serverInstanceID)
    : serverName_(std::move(serverName))
    , serverInstanceID_(std::move(serverInstanceID)) {
    // Looks at the members because the parameters are already moved from.
    if (!isValidHelloName(serverName_) || serverInstanceID_.size() != instanceIDByteCount) {
        throw BinaryCodingError::invalidValue("invalid server hello");
    }
}

Bytes ServerHello::encodeTLV() const {
    return TLVBodyWriter().addText(1, serverName_).addBytes(2, serverInstanceID_).encode();
}

ServerHello ServerHello::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    std::string name = decodeHelloName(fields.require(1), "server name is not UTF-8");
    ByteView instanceID = fields.require(2);
    return ServerHello(std::move(name), Bytes(instanceID.begin(), instanceID.end()));
}

} // namespace orvant
