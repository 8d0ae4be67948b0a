/*
 * Feeds images to a compression session and reports each outcome as an EncodedAccessUnit or a
 * VideoEncoderError. The constructor derives the settings from the requested size, rate and
 * interval, then tries encoder specifications in order until the backend gives a session. encode
 * creates a FrameContext for each submission; the callback passes it with the sample to consume,
 * which assembles the unit for the handler. The callback holds the handler's Sink weakly, while
 * the session sits in a slot that invalidate empties. Calls that find the slot empty do nothing or
 * return a default, except encode, which throws.
 */
#include "video/H264Encoder.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace orvant {

struct H264Encoder::Sink {
    OutputHandler outputHandler;
};

namespace {

// Above this interval the key frames are spaced by count only.
constexpr std::int64_t maxIntervalWithDuration = 3599;
// Without a frame rate of its own a session codes at this one.
constexpr std::int32_t defaultFrameRate = 30;

std::uint64_t uptimeNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

struct FrameContext {
    std::uint64_t submittedAtNanoseconds;
    std::optional<std::vector<Rect>> dirtyRects;
};

// Rounds to the nearest multiple of 16 or, below the threshold, takes the fixed minimum: 1080
// gives 1088, 1079 gives 1072, and a height of 199 gives 200 while 200 gives 208. The range check
// comes before the addition so that size + 8 cannot overflow.
std::int64_t roundedDimension(std::int64_t size, std::int64_t floorThreshold, std::int64_t floorValue) {
    if (size > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument("frame size does not fit in 32 bits");
    }
    return size + 8 >= floorThreshold ? (size + 8) / 16 * 16 : floorValue;
}

// The order of the checks matters: an error wins over a missing sample, and a missing sample
// without an error is reported as a dropped frame.
void consume(const H264Encoder::OutputHandler& handler, std::optional<CodecError> error,
             const EncodedSample* sample, FrameContext& context) {
    if (error) {
        handler(VideoEncoderError::encodeFailed(*error));
        return;
    }
    if (sample == nullptr) {
        handler(VideoEncoderError::frameDropped());
        return;
    }
    if (!sample->dataBuffer) {
        handler(VideoEncoderError::malformedOutput());
        return;
    }
    EncodedAccessUnit unit;
    unit.bytes = *sample->dataBuffer;
    // Missing attachments or keys, or values that are not Booleans, never count as false.
    if (sample->attachments && !sample->attachments->empty()) {
        const SampleAttachments& first = sample->attachments->front();
        // Either flag being explicitly false is enough to mark a key frame; without attachments
        // the unit does not count as one.
        unit.isKeyFrame = first.dependsOnOthers == false || first.notSync == false;
    }
    unit.encodeLatencyMilliseconds =
        static_cast<double>(uptimeNanoseconds() - context.submittedAtNanoseconds) / 1'000'000.0;
    if (unit.isKeyFrame) {
        unit.codecConfiguration = H264Encoder::codecConfiguration(sample->formatDescription.get());
    }
    unit.presentationTimeStamp = sample->presentationTimeStamp;
    unit.duration = sample->duration;
    unit.dirtyRects = std::move(context.dirtyRects);
    if (!unit.isKeyFrame) {
        unit.codedChangedRects = sample->changedRects;
    }
    handler(std::move(unit));
}

// The rate of `averageBitRate` bits per second, capped at 25/80 of it in bytes per second; none for a rate
// that is not positive.
std::optional<EncoderRate> rateOf(std::int64_t averageBitRate) {
    if (averageBitRate <= 0) {
        return std::nullopt;
    }
    // 8,000,000 bits per second give 2,500,000 bytes, two and a half times the average.
    // Multiplying first keeps precision; rates of 1 to 3 still come to 0 and get no cap.
    const std::int64_t limitBytes = averageBitRate * 25 / 80;
    return EncoderRate(averageBitRate,
                       limitBytes > 0 ? std::optional<DataRateLimit>(DataRateLimit{limitBytes, 1}) : std::nullopt);
}

} // namespace

H264Encoder::Size H264Encoder::sessionSize(std::int64_t width, std::int64_t height) {
    const std::int64_t w = roundedDimension(width, 320, 320);
    const std::int64_t h = roundedDimension(height, 208, 200);
    // Rounding up can pass the limit that roundedDimension checked: 2147483647 becomes 2147483648.
    if (w > std::numeric_limits<std::int32_t>::max() || h > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument("session size does not fit in 32 bits");
    }
    return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

H264Encoder::Size H264Encoder::pictureSize(std::int64_t width, std::int64_t height) {
    const Size session = sessionSize(width, height);
    const auto picture = [](std::int64_t requested, std::int32_t rounded) {
        const std::int64_t even = requested / 2 * 2;
        // 1080 against 1088 stays 1080. An odd 1079 becomes 1078, above its rounded 1072, so 1072
        // is used; a width of 100 is 220 short of 320 and becomes 320.
        return even > 0 && even <= rounded && rounded - even < 16 ? static_cast<std::int32_t>(even) : rounded;
    };
    return {picture(width, session.width), picture(height, session.height)};
}

std::int64_t H264Encoder::keyFrameInterval(std::int32_t framesPerSecond,
                                           std::optional<std::int64_t> maxKeyFrameInterval) {
    if (maxKeyFrameInterval) {
        // Passed on as given, even when zero or negative; sessionSettings then leaves out both
        // interval and duration.
        return *maxKeyFrameInterval;
    }
    // 60 frames per second give 120, and 10 give 30. Widening first keeps the doubling from
    // overflowing.
    return std::max<std::int64_t>(2 * static_cast<std::int64_t>(framesPerSecond), 30);
}

std::optional<std::string> H264Encoder::hardwareH264EncoderIdentifier(EncoderBackend& backend) {
    const auto list = backend.encoderList();
    if (!list) {
        return std::nullopt;
    }
    for (const EncoderListEntry& entry : *list) {
        if (entry.codecType != codecTypeH264 || entry.isHardwareAccelerated != true || !entry.encoderID) {
            continue;
        }
        return entry.encoderID;
    }
    return std::nullopt;
}

EncoderSettings H264Encoder::sessionSettings(Size size, std::int32_t framesPerSecond, std::int64_t averageBitrate,
                                             std::optional<std::int64_t> maxKeyFrameInterval) {
    const std::int64_t interval = keyFrameInterval(framesPerSecond, maxKeyFrameInterval);
    const bool countable = interval > 0 && interval <= std::numeric_limits<std::int32_t>::max();
    std::optional<double> duration;
    if (interval > 0 && interval <= maxIntervalWithDuration) {
        // An interval of 120 at 60 frames per second lasts 2 seconds. The lower bound of 1 keeps a
        // zero or negative rate out of the division.
        duration = static_cast<double>(interval) / std::max(framesPerSecond, 1);
    }
    return EncoderSettings(size.width, size.height, framesPerSecond > 0 ? framesPerSecond : defaultFrameRate,
                           rateOf(averageBitrate), countable ? std::optional<std::int64_t>(interval) : std::nullopt,
                           duration, {H264Profile::high, H264Profile::main, H264Profile::baseline});
}

std::vector<std::optional<EncoderSpecification>>
H264Encoder::encoderSpecifications(const std::optional<std::string>& hardwareEncoderID) {
    std::vector<std::optional<EncoderSpecification>> specifications;
    // With an ID seven entries are returned, without one five. Their order is the order of
    // preference, since the constructor stops at the first that yields a session; the last entry
    // names the software encoder.
    if (hardwareEncoderID) {
        specifications.push_back(EncoderSpecification{true, true, true, hardwareEncoderID});
        specifications.push_back(EncoderSpecification{true, std::nullopt, std::nullopt, hardwareEncoderID});
    }
    specifications.push_back(EncoderSpecification{std::nullopt, true, std::nullopt, std::nullopt});
    specifications.push_back(EncoderSpecification{std::nullopt, true, true, std::nullopt});
    specifications.push_back(EncoderSpecification{std::nullopt, std::nullopt, true, std::nullopt});
    specifications.push_back(std::nullopt);
    specifications.push_back(
        EncoderSpecification{std::nullopt, false, std::nullopt, std::string(softwareH264EncoderID)});
    return specifications;
}

H264Encoder::H264Encoder(std::int64_t width, std::int64_t height, std::int32_t framesPerSecond,
                         std::int64_t averageBitrate, std::optional<std::int64_t> maxKeyFrameInterval,
                         OutputHandler outputHandler, std::shared_ptr<EncoderBackend> backend)
    : sink_(std::make_shared<Sink>(Sink{std::move(outputHandler)}))
    , frameDuration_(MediaTime::make(1, framesPerSecond)) {
    const EncoderSettings settings =
        sessionSettings(pictureSize(width, height), framesPerSecond, averageBitrate, maxKeyFrameInterval);
    CodecError lastError = CodecError::noEncoder;
    // If every attempt fails, the error of the last one is thrown, or noEncoder if it gave none.
    for (const auto& specification : encoderSpecifications(hardwareH264EncoderIdentifier(*backend))) {
        auto creation = backend->createSession(settings, codecTypeH264, specification);
        if (creation.session) {
            session_.set(std::move(creation.session));
            return;
        }
        lastError = creation.error.value_or(CodecError::noEncoder);
    }
    throw VideoEncoderError::creationFailed(lastError);
}

H264Encoder::~H264Encoder() {
    invalidate();
}

void H264Encoder::encode(const PixelBuffer& image, MediaTime presentationTimeStamp, bool forceKeyFrame,
                         bool synchronous, std::optional<std::vector<Rect>> dirtyRects,
                         std::optional<std::vector<PixelRect>> changedRegion) {
    const auto session = currentSession();
    if (!session) {
        throw VideoEncoderError::encodeFailed(CodecError::invalidSession);
    }
    auto context = std::make_shared<FrameContext>(
        FrameContext{uptimeNanoseconds(), std::move(dirtyRects)});
    std::optional<EncodeFrameOptions> options;
    // An ordinary frame passes no options. A changedRegion that is present but empty still counts
    // as given, unlike one that is absent.
    if (forceKeyFrame || changedRegion) {
        options = EncodeFrameOptions{forceKeyFrame, std::move(changedRegion)};
    }
    // A strong pointer here would let pending frames keep the handler alive after the encoder is
    // gone.
    std::weak_ptr<Sink> weakSink = sink_;
    auto handler = [weakSink, context](std::optional<CodecError> error, const EncodedSample* sample) {
        if (const auto sink = weakSink.lock()) {
            consume(sink->outputHandler, error, sample, *context);
        }
    };
    if (const auto refusal =
            session->encodeFrame(image, presentationTimeStamp, frameDuration_, options, std::move(handler))) {
        throw VideoEncoderError::encodeFailed(*refusal);
    }
    if (synchronous) {
        session->completeFrames();
    }
}

void H264Encoder::updateBitrate(std::int64_t bitrateKbps) {
    const auto session = currentSession();
    if (!session || bitrateKbps <= 0) {
        return;
    }
    // rateOf returns a value for each positive rate, so the check above makes the dereference
    // valid. 2500 kbps becomes 2,500,000 bits per second with a cap of 781,250 bytes.
    session->setRate(*rateOf(bitrateKbps * 1000));
}

void H264Encoder::complete() {
    if (const auto session = currentSession()) {
        session->completeFrames();
    }
}

void H264Encoder::invalidate() {
    // The order matters: emptying the slot keeps new calls from finding the session,
    // completeFrames lets the frames in flight come out, and only then does the session end. The
    // destructor runs this while sink_ still exists, so those last frames reach the handler.
    if (const auto session = session_.invalidate()) {
        session->completeFrames();
        session->invalidate();
    }
}

bool H264Encoder::isUsingHardwareEncoder() const {
    const auto session = currentSession();
    const auto report = session ? session->report() : std::nullopt;
    return report && report->usingHardwareAcceleratedVideoEncoder;
}

std::optional<std::string> H264Encoder::encoderIdentifier() const {
    const auto session = currentSession();
    const auto report = session ? session->report() : std::nullopt;
    if (!report) {
        return std::nullopt;
    }
    return report->encoderID;
}

std::optional<std::int64_t> H264Encoder::maxFrameDelayCount() const {
    const auto session = currentSession();
    if (!session) {
        return std::nullopt;
    }
    const auto report = session->report();
    // A session without a report gives 0, whereas no session at all gives nothing.
    return report ? report->maxFrameDelayCount : 0;
}

} // namespace orvant
