#pragma once

#include "protocol/Bytes.h"

#include <string>

namespace orvant {

// A whole file sent by the viewer, under the name the viewer gave it.
struct FileTransferMessage {
    std::string fileName;
    Bytes data;

    // Raises malformedField(id) for a name or data over the 4 MiB field cap.
    Bytes encodeTLV() const;
    // Scans the fields in order; the last occurrence of an id wins, but a name that is not UTF-8 fails at
    // once.
    static FileTransferMessage decodeTLV(ByteView body);

    friend bool operator==(const FileTransferMessage&, const FileTransferMessage&) = default;
};

} // namespace orvant
