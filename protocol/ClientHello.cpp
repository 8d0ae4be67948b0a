/*
 * Validates the client's greeting and converts it to and from TLV: the name in field 1 and an
 * optional resume token in field 2.
 */
#include "protocol/ClientHello.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/HelloName.h"
#include "protocol/TLVBody.h"

namespace orvant {

ClientHello::ClientHello(std::string clientName, std::optional<Bytes> resumeToken)
    : clientName_(std::move(clientName))
    , resumeToken_(std::move(resumeToken)) {
    if (!isValidHelloName(clientName_) || (resumeToken_ && resumeToken_->size() != resumeTokenByteCount)) {
        throw BinaryCodingError::invalidValue("invalid client hello");
    }
}

Bytes ClientHello::encodeTLV() const {
    TLVBodyWriter writer;
    writer.addText(1, clientName_);
    // Without a token the field is left out altogether, not sent empty.
    if (resumeToken_) {
        writer.addBytes(2, *resumeToken_);
    }
    return writer.encode();
}

ClientHello ClientHello::decodeTLV(ByteView body) {
    TLVFieldMap fields(body);
    std::string name = decodeHelloName(fields.require(1), "client name is not UTF-8");
    std::optional<Bytes> resumeToken;
    // A missing field means no token; a field that is present, even empty, goes on to the
    // constructor's length check.
    if (std::optional<ByteView> token = fields.find(2)) {
        resumeToken = Bytes(token->begin(), token->end());
    }
    return ClientHello(std::move(name), std::move(resumeToken));
}

} // namespace orvant
