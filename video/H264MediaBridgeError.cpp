/*
 * Builds each bridge error from its case, its number and the text that describes it; a wrong
 * packet type has no number to report and carries 0.
 */
#include "video/H264MediaBridgeError.h"

namespace orvant {

H264MediaBridgeError::H264MediaBridgeError(Case errorCase, std::int32_t value, std::string rendered)
    : errorCase_(errorCase)
    , value_(value)
    , rendered_(std::move(rendered)) {}

H264MediaBridgeError H264MediaBridgeError::invalidNALHeaderLength(std::int32_t value) {
    return {Case::invalidNALHeaderLength, value, "invalidNALHeaderLength(" + std::to_string(value) + ")"};
}

H264MediaBridgeError H264MediaBridgeError::wrongPacketType() {
    return {Case::wrongPacketType, 0, "wrongPacketType"};
}

} // namespace orvant
