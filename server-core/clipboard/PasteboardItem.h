#pragma once

#include "protocol/Bytes.h"

#include <optional>
#include <string>

namespace orvant {

// One content for the general clipboard, in every representation it is offered under at once.
struct PasteboardItem {
    std::optional<std::string> plainText;
    std::optional<Bytes> png;
    std::optional<Bytes> tiff;
    // An absolute "file:" URL of a file holding the content.
    std::optional<std::string> fileURL;
    // Marked secret for clipboard managers and viewers: a password the host copies.
    bool concealed = false;

    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

} // namespace orvant
