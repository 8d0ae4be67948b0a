/*
 * Checks two properties on arbitrary bytes: the zero-latency patch must keep an SPS readable with
 * its picture size unchanged, and decoded pictures must have the configured size. Both targets
 * first cut an SPS and a PPS off the input and return quietly when these cannot be read, so
 * require() fires for a broken property and not for bad input. The decoder target then feeds the
 * remaining bytes to a software decoder as one access unit.
 */
#include "video/fuzz/FuzzTargets.h"

#include "platform/codec/H264ParameterSets.h"
#include "platform/codec/LibavcodecDecoderBackend.h"
#include "video/H264Decoder.h"
#include "video/H264Encoder.h"
#include "video/VideoDecoderError.h"

#include <optional>

namespace orvant::fuzz {

namespace {

struct Configured {
    Bytes sps;
    Bytes pps;
    ByteView rest;
};

std::optional<Bytes> lengthPrefixed(ByteView& input) {
    if (input.size() < 2) {
        return std::nullopt;
    }
    // The length is cut to what is left: a prefix of 0x01, 0x00 (256) with 10 bytes behind it
    // yields those 10 bytes, so an oversized length still gives a usable input.
    const std::size_t length = std::min<std::size_t>(input[0] << 8 | input[1], input.size() - 2);
    Bytes value(input.begin() + 2, input.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    // Advances the caller's view, which is how the second call finds the PPS and how the remainder
    // becomes the access unit.
    input = input.subspan(2 + length);
    return value;
}

std::optional<Configured> configuration(ByteView input) {
    std::optional<Bytes> sps = lengthPrefixed(input);
    std::optional<Bytes> pps = sps ? lengthPrefixed(input) : std::nullopt;
    if (!pps) {
        return std::nullopt;
    }
    return Configured{std::move(*sps), std::move(*pps), input};
}

} // namespace

void spsVUIPatch(ByteView input) {
    const std::optional<Configured> configured = configuration(input);
    if (!configured) {
        return;
    }
    const std::optional<H264ParameterSets> before = H264ParameterSets::parse(configured->sps, configured->pps);
    if (!before) {
        return;
    }
    const Bytes patched = H264Encoder::patchSPSWithZeroLatencyVUI(configured->sps);
    const std::optional<H264ParameterSets> after = H264ParameterSets::parse(patched, configured->pps);
    require(after.has_value(), "a patched SPS no longer parses");
    require(after->width == before->width && after->height == before->height,
            "the patch changed the picture size");
}

void decoder(ByteView input) {
    const std::optional<Configured> configured = configuration(input);
    if (!configured) {
        return;
    }
    const std::optional<H264ParameterSets> sets = H264ParameterSets::parse(configured->sps, configured->pps);
    // Pictures beyond full HD only measure libavcodec's allocations, not our checks.
    if (!sets || sets->width > 1920 || sets->height > 1088 || configured->rest.empty()) {
        return;
    }
    // Static, so one backend serves all inputs of the process.
    static const auto backend = std::make_shared<LibavcodecDecoderBackend>(LibavcodecSettings{.threads = 1});
    H264CodecConfiguration configuration{configured->sps, configured->pps, 4, std::nullopt};
    // Lives outside the try block because the decoder's handler writes to it through a reference;
    // it is read after the decoder has been destroyed.
    bool sizeKept = true;
    H264Decoder::OutputHandler output = [&sizeKept, sets](DecoderOutput decoded) {
        if (const auto* frame = std::get_if<DecodedVideoFrame>(&decoded)) {
            sizeKept = sizeKept && frame->pixelBuffer.width() == sets->width &&
                       frame->pixelBuffer.height() == sets->height;
        }
    };
    // A VideoDecoderError is an accepted outcome for arbitrary bytes. Pictures put out before it
    // still count for the size check.
    try {
        H264Decoder decoder(configuration, H264DecoderAccelerationPolicy::softwareOnly, output, backend);
        EncodedAccessUnit unit;
        unit.bytes.assign(configured->rest.begin(), configured->rest.end());
        decoder.decode(unit);
        decoder.complete();
    } catch (const VideoDecoderError&) {
    }
    require(sizeKept, "the decoder put out a picture of another size than the configured one");
}

} // namespace orvant::fuzz
