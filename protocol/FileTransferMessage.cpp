#include "protocol/FileTransferMessage.h"

#include "protocol/BinaryCodingError.h"
#include "protocol/TLVBody.h"
#include "protocol/UTF8.h"

#include <optional>

namespace orvant {

Bytes FileTransferMessage::encodeTLV() const {
    return TLVBodyWriter().addText(1, fileName).addBytes(2, data).encode();
}

FileTransferMessage FileTransferMessage::decodeTLV(ByteView body) {
    std::optional<std::string> fileName;
    std::optional<Bytes> data;
    for (TLVField& field : TLV::decode(body)) {
        if (field.id == 1) {
            if (!isValidUTF8(field.value)) {
                throw BinaryCodingError::invalidValue("invalid file name utf-8");
            }
            fileName = std::string(field.value.begin(), field.value.end());
        } else if (field.id == 2) {
            data = std::move(field.value);
        }
    }
    if (!fileName) {
        throw BinaryCodingError::malformedField(1);
    }
    if (!data) {
        throw BinaryCodingError::malformedField(2);
    }
    // The name is handed over as the viewer sent it: separators, ".." and its length are checked by the
    // service that saves the file, which keeps only the last path component.
    return FileTransferMessage{std::move(*fileName), std::move(*data)};
}

} // namespace orvant
