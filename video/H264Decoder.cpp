/*
 * Submits H.264 access units to a backend session and turns each result into a DecodedVideoFrame
 * or a VideoDecoderError for the output handler. The constructor builds one format description
 * from the parameter sets, and every sample refers to it. decode copies the bytes, wraps them as a
 * sample and submits it; the result arrives through a closure that reaches the handler by a weak
 * pointer. Failures up to submission are thrown, later ones go to the handler. The session sits in
 * a slot that invalidate empties, after which decode throws.
 */
#include "video/H264Decoder.h"

#include <chrono>
#include <new>

namespace orvant {

// Owned by the decoder; a frame in flight locks it only while delivering its output.
struct H264Decoder::Sink {
    OutputHandler outputHandler;
};

namespace {

std::uint64_t uptimeNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Lives until the frame's output has been handled.
struct DecodeFrameContext {
    std::uint64_t submittedAtNanoseconds;
};

} // namespace

H264Decoder::H264Decoder(const H264CodecConfiguration& configuration,
                         H264DecoderAccelerationPolicy accelerationPolicy, OutputHandler outputHandler,
                         std::shared_ptr<DecoderBackend> backend)
    : sink_(std::make_shared<Sink>(Sink{std::move(outputHandler)})) {
    auto [descriptionError, description] =
        createH264FormatDescription(configuration.sequenceParameterSet, configuration.pictureParameterSet,
                                    configuration.nalUnitHeaderLength);
    if (descriptionError || !description) {
        throw VideoDecoderError::invalidConfiguration(descriptionError);
    }
    formatDescription_ = std::move(description);
    auto [sessionError, session] = backend->createSession(
        formatDescription_, decoderSpecification(accelerationPolicy), {PixelFormat::nv12});
    if (sessionError || !session) {
        throw VideoDecoderError::creationFailed(sessionError);
    }
    session_.set(std::move(session));
}

H264Decoder::~H264Decoder() {
    invalidate();
}

// Each policy sets one field and leaves the other empty, so a preference enables hardware without
// requiring it.
DecoderSpecification H264Decoder::decoderSpecification(H264DecoderAccelerationPolicy policy) {
    switch (policy) {
    case H264DecoderAccelerationPolicy::hardwareRequired:
        return {.requireHardwareAcceleratedVideoDecoder = true, .enableHardwareAcceleratedVideoDecoder = {}};
    case H264DecoderAccelerationPolicy::hardwarePreferred:
        return {.requireHardwareAcceleratedVideoDecoder = {}, .enableHardwareAcceleratedVideoDecoder = true};
    case H264DecoderAccelerationPolicy::softwareOnly:
        return {.requireHardwareAcceleratedVideoDecoder = {}, .enableHardwareAcceleratedVideoDecoder = false};
    }
    return {};
}

void H264Decoder::decode(const EncodedAccessUnit& unit) {
    // The local shared pointer keeps the session object alive for this call even if another thread
    // invalidates the decoder meanwhile.
    const auto session = currentSession();
    if (!session) {
        throw VideoDecoderError::decodeFailed(CodecError::invalidSession);
    }
    if (unit.bytes.empty()) {
        throw VideoDecoderError::blockBufferFailed(CodecError::blockBufferBadLength);
    }
    // The sample gets its own copy because decoding is asynchronous and may outlast the caller's
    // unit.
    std::shared_ptr<const Bytes> block;
    try {
        block = std::make_shared<const Bytes>(unit.bytes);
    } catch (const std::bad_alloc&) {
        throw VideoDecoderError::blockBufferFailed(CodecError::blockBufferAllocationFailed);
    }
    auto [sampleError, sample] =
        CompressedSample::createReady(std::move(block), formatDescription_, unit.presentationTimeStamp,
                                      unit.duration, MediaTime::invalid(), unit.bytes.size());
    if (sampleError || !sample) {
        throw VideoDecoderError::sampleBufferFailed(sampleError);
    }

    // The clock starts just before submission, so the latency includes waiting inside the backend
    // but not the copy above.
    auto context = std::make_shared<DecodeFrameContext>(DecodeFrameContext{uptimeNanoseconds()});
    auto output = [weakSink = std::weak_ptr<Sink>(sink_), context](std::optional<CodecError> error,
                                                                   const PixelBuffer* image, MediaTime pts,
                                                                   MediaTime duration) {
        const auto sink = weakSink.lock();
        if (!sink) {
            return;
        }
        if (error || image == nullptr) {
            sink->outputHandler(VideoDecoderError::decodeFailed(error));
            return;
        }
        // Nanoseconds to milliseconds: a difference of 2,500,000 gives 2.5.
        const double latency =
            static_cast<double>(uptimeNanoseconds() - context->submittedAtNanoseconds) / 1e6;
        sink->outputHandler(DecodedVideoFrame{*image, pts, duration, latency});
    };
    if (const auto refusal = session->decodeFrame(*sample, std::move(output))) {
        throw VideoDecoderError::decodeFailed(refusal);
    }
}

void H264Decoder::complete() {
    if (const auto session = currentSession()) {
        session->waitForAsynchronousFrames();
    }
}

void H264Decoder::invalidate() {
    // The slot is emptied before the session ends, so later calls to decode find none. Unlike the
    // encoder's invalidate, this one does not flush first.
    if (const auto session = session_.invalidate()) {
        session->invalidate();
    }
}

bool H264Decoder::isUsingHardwareDecoder() const {
    const auto session = currentSession();
    if (!session) {
        return false;
    }
    const auto read = session->copyProperty(DecompressionProperty::usingHardwareAcceleratedVideoDecoder);
    // A failed read or a missing value counts as no hardware decoding.
    return !read.error && read.value.value_or(false);
}

} // namespace orvant
