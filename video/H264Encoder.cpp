#include "video/H264Encoder.h"

#include "platform/codec/CodecStatus.h"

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

std::uint64_t uptimeNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

struct FrameContext {
    std::uint64_t submittedAtNanoseconds;
    std::optional<std::vector<Rect>> dirtyRects;
};

std::int64_t roundedDimension(std::int64_t size, std::int64_t floorThreshold, std::int64_t floorValue) {
    if (size > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument("frame size does not fit in 32 bits");
    }
    return size + 8 >= floorThreshold ? (size + 8) / 16 * 16 : floorValue;
}

void consume(const H264Encoder::OutputHandler& handler, std::int32_t status, std::uint32_t infoFlags,
             const EncodedSample* sample, FrameContext& context) {
    if (status != 0 || (infoFlags & EncodeInfoFlags::frameDropped) != 0 || sample == nullptr) {
        handler(VideoEncoderError::encodeFailed(status));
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
    handler(std::move(unit));
}

// The value when the read succeeds with the expected type.
template <typename T> std::optional<T> readProperty(CompressionSession& session, CompressionProperty key) {
    const auto read = session.copyProperty(key);
    if (read.status != 0 || !read.value) {
        return std::nullopt;
    }
    const T* value = std::get_if<T>(&*read.value);
    return value ? std::optional<T>(*value) : std::nullopt;
}

} // namespace

H264Encoder::Size H264Encoder::sessionSize(std::int64_t width, std::int64_t height) {
    const std::int64_t w = roundedDimension(width, 320, 320);
    const std::int64_t h = roundedDimension(height, 208, 200);
    if (w > std::numeric_limits<std::int32_t>::max() || h > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument("session size does not fit in 32 bits");
    }
    return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

std::int64_t H264Encoder::keyFrameInterval(std::int32_t framesPerSecond,
                                           std::optional<std::int64_t> maxKeyFrameInterval) {
    if (maxKeyFrameInterval) {
        return *maxKeyFrameInterval;
    }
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

std::vector<std::optional<EncoderSpecification>>
H264Encoder::encoderSpecifications(const std::optional<std::string>& hardwareEncoderID) {
    std::vector<std::optional<EncoderSpecification>> specifications;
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
    const Size size = sessionSize(width, height);
    const std::int64_t interval = keyFrameInterval(framesPerSecond, maxKeyFrameInterval);
    const SourceImageAttributes attributes{PixelFormat::bgra, size.width, size.height, true};
    std::int32_t lastStatus = CodecStatus::couldNotFindVideoEncoder;
    for (const auto& specification : encoderSpecifications(hardwareH264EncoderIdentifier(*backend))) {
        auto creation =
            backend->createSession(size.width, size.height, codecTypeH264, specification, attributes);
        if (creation.status != 0) {
            lastStatus = creation.status;
            continue;
        }
        if (!creation.session) {
            lastStatus = 0;
            continue;
        }
        try {
            configure(*creation.session, framesPerSecond, averageBitrate, interval);
        } catch (const VideoEncoderError&) {
            creation.session->invalidate();
            lastStatus = 0;
            continue;
        }
        const std::int32_t prepared = creation.session->prepareToEncodeFrames();
        if (prepared != 0) {
            creation.session->invalidate();
            lastStatus = prepared;
            continue;
        }
        session_.set(std::move(creation.session));
        return;
    }
    throw VideoEncoderError::creationFailed(lastStatus);
}

H264Encoder::~H264Encoder() {
    invalidate();
}

void H264Encoder::configure(CompressionSession& session, std::int32_t framesPerSecond,
                            std::int64_t averageBitrate, std::int64_t interval) {
    const auto require = [&session](CompressionProperty key, const PropertyValue& value) {
        const std::int32_t status = session.setProperty(key, value);
        if (status != 0) {
            throw VideoEncoderError::propertyFailed(std::string(nameOf(key)), status);
        }
    };
    require(CompressionProperty::realTime, true);
    require(CompressionProperty::allowFrameReordering, false);
    // Best effort from here on: a session that refuses one of these still encodes.
    session.setProperty(CompressionProperty::maxFrameDelayCount, std::int64_t{0});
    session.setProperty(CompressionProperty::prioritizeEncodingSpeedOverQuality, false);
    session.setProperty(CompressionProperty::quality, 0.95);
    session.setProperty(CompressionProperty::colorPrimaries, std::string(colorITU709));
    session.setProperty(CompressionProperty::transferFunction, std::string(colorITU709));
    session.setProperty(CompressionProperty::yCbCrMatrix, std::string(colorITU709));
    session.setProperty(CompressionProperty::expectedFrameRate, std::int64_t{framesPerSecond});
    session.setProperty(CompressionProperty::averageBitRate, averageBitrate);
    session.setProperty(CompressionProperty::dataRateLimits,
                        std::vector<std::int64_t>{averageBitrate * 25 / 80, 1});
    session.setProperty(CompressionProperty::maxKeyFrameInterval, interval);
    if (interval <= maxIntervalWithDuration) {
        session.setProperty(CompressionProperty::maxKeyFrameIntervalDuration,
                            static_cast<double>(interval) / std::max(framesPerSecond, 1));
    }
    for (std::string_view profile : {ProfileLevelValue::highAutoLevel, ProfileLevelValue::mainAutoLevel,
                                     ProfileLevelValue::baselineAutoLevel}) {
        if (session.setProperty(CompressionProperty::profileLevel, std::string(profile)) == 0) {
            break;
        }
    }
    session.setProperty(CompressionProperty::enableVUIBitstreamRestriction, true);
}

void H264Encoder::encode(const PixelBuffer& image, MediaTime presentationTimeStamp, bool forceKeyFrame,
                         bool synchronous, std::optional<std::vector<Rect>> dirtyRects,
                         std::optional<std::vector<PixelRect>> changedRegion) {
    const auto session = currentSession();
    if (!session) {
        throw VideoEncoderError::encodeFailed(CodecStatus::invalidSession);
    }
    auto context = std::make_shared<FrameContext>(
        FrameContext{uptimeNanoseconds(), std::move(dirtyRects)});
    std::optional<EncodeFrameOptions> options;
    if (forceKeyFrame || changedRegion) {
        options = EncodeFrameOptions{forceKeyFrame, std::move(changedRegion)};
    }
    std::weak_ptr<Sink> weakSink = sink_;
    auto handler = [weakSink, context](std::int32_t status, std::uint32_t infoFlags,
                                       const EncodedSample* sample) {
        if (const auto sink = weakSink.lock()) {
            consume(sink->outputHandler, status, infoFlags, sample, *context);
        }
    };
    const std::int32_t status =
        session->encodeFrame(image, presentationTimeStamp, frameDuration_, options, std::move(handler));
    if (status != 0) {
        throw VideoEncoderError::encodeFailed(status);
    }
    if (synchronous) {
        session->completeFrames(MediaTime::invalid());
    }
}

void H264Encoder::updateBitrate(std::int64_t bitrateKbps) {
    const auto session = currentSession();
    if (!session || bitrateKbps <= 0) {
        return;
    }
    session->setProperty(CompressionProperty::averageBitRate, bitrateKbps * 1000);
    session->setProperty(CompressionProperty::dataRateLimits,
                         std::vector<std::int64_t>{bitrateKbps * 25000 / 80, 1});
}

void H264Encoder::complete() {
    if (const auto session = currentSession()) {
        session->completeFrames(MediaTime::invalid());
    }
}

void H264Encoder::invalidate() {
    if (const auto session = session_.invalidate()) {
        session->completeFrames(MediaTime::invalid());
        session->invalidate();
    }
}

bool H264Encoder::isUsingHardwareEncoder() const {
    const auto session = currentSession();
    return session &&
           readProperty<bool>(*session, CompressionProperty::usingHardwareAcceleratedVideoEncoder) == true;
}

std::optional<std::string> H264Encoder::encoderIdentifier() const {
    const auto session = currentSession();
    if (!session) {
        return std::nullopt;
    }
    return readProperty<std::string>(*session, CompressionProperty::encoderID);
}

std::optional<std::int64_t> H264Encoder::maxFrameDelayCount() const {
    const auto session = currentSession();
    if (!session) {
        return std::nullopt;
    }
    return readProperty<std::int64_t>(*session, CompressionProperty::maxFrameDelayCount).value_or(0);
}

} // namespace orvant
