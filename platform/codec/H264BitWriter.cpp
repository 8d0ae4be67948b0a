/*
 * Packs the collected bits into bytes and escapes them in the same pass, so the result can follow
 * a NAL header byte directly.
 */
#include "platform/codec/H264BitWriter.h"

namespace orvant {

void H264BitWriter::write(const char* pattern) {
    for (; *pattern != 0; ++pattern) {
        write(*pattern == '1' ? 1u : 0u);
    }
}

Bytes H264BitWriter::escapedBytes() const {
    Bytes out;
    int zeros = 0;
    for (std::size_t i = 0; i < bits_.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::uint8_t bit = i + j < bits_.size() ? bits_[i + j] : 0;
            byte = static_cast<std::uint8_t>(byte << 1 | bit);
        }
        // Three zero bytes become 0 0 3 0; the run restarts at the 3 and the byte after it counts
        // as its first zero.
        if (zeros == 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

} // namespace orvant
