#include "platform/codec/X264EncoderBackend.h"

#include "platform/codec/CodecStatus.h"
#include "platform/codec/FrameConverter.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

extern "C" {
#include <x264.h>
}

namespace orvant {

namespace {

struct EncoderClose {
    void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};
// An open x264 encoder, closed whichever way its owner ends.
using X264Encoder = std::unique_ptr<x264_t, EncoderClose>;

constexpr std::int64_t timebase = 90000;
constexpr int defaultFrameRate = 30;
// With sliced threads every frame must fit the buffer by itself; below this quality collapses.
constexpr double minimumVbvFrames = 1.5;

struct RateSettings {
    std::int64_t averageBitRate = 0;
    std::int64_t limitBytes = 0;
    std::int64_t limitSeconds = 0;
};

struct Configuration {
    std::int64_t frameRate = 0;
    RateSettings rate;
    std::int64_t keyFrameInterval = 0;
    double keyFrameIntervalDuration = 0;
    std::string profile;
    std::int64_t maxFrameDelayCount = 0;
};

struct Job {
    std::optional<PixelBuffer> image; // released when the frame is dropped or converted
    MediaTime presentationTimeStamp;
    MediaTime duration;
    bool forceKeyFrame = false;
    std::optional<std::vector<PixelRect>> changedRegion; // nothing: the whole picture
    EncodeOutputHandler handler;
};

// What changed over two frames in a row.
std::optional<std::vector<PixelRect>> unionOf(const std::optional<std::vector<PixelRect>>& earlier,
                                              std::optional<std::vector<PixelRect>> later) {
    if (!earlier || !later) {
        return std::nullopt;
    }
    later->insert(later->end(), earlier->begin(), earlier->end());
    return later;
}

int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

// The average rate is a budget, not a target: coded at constant quality, a desktop's text and flat panels
// take a tenth of it at no visible loss, where average-rate coding spent all of it on near-lossless
// quantisers. The rate (or the data-rate limit, when that is lower) caps the stream over a buffer of the
// limit's window, one second without one, never under one and a half frames (see above), so congestion
// control still lowers it.
constexpr float constantQuality = 23;

void applyRate(x264_param_t& param, const RateSettings& rate, std::int64_t frameRate) {
    if (rate.averageBitRate <= 0) {
        return;
    }
    const bool limited = rate.limitBytes > 0 && rate.limitSeconds > 0;
    std::int64_t ceilingKbps = rate.averageBitRate / 1000;
    if (limited) {
        ceilingKbps = std::min(ceilingKbps, rate.limitBytes * 8 / rate.limitSeconds / 1000);
    }
    ceilingKbps = std::max<std::int64_t>(1, ceilingKbps);
    const std::int64_t windowSeconds = limited ? rate.limitSeconds : 1;
    const auto minimumBuffer = static_cast<std::int64_t>(
        std::ceil(minimumVbvFrames * static_cast<double>(ceilingKbps) / static_cast<double>(frameRate)));
    param.rc.i_rc_method = X264_RC_CRF;
    param.rc.f_rf_constant = constantQuality;
    param.rc.i_vbv_max_bitrate = clampToInt(ceilingKbps);
    param.rc.i_vbv_buffer_size = clampToInt(std::max(ceilingKbps * windowSeconds, minimumBuffer));
}

// The fast presets leave out what lifts a stream above Baseline; at desktop sizes CABAC and the 8x8
// transform cost little time and save a good share of the bits, so a profile that allows them gets them.
void applyProfileTools(x264_param_t& param, std::string_view profile) {
    if (profile == "main" || profile == "high") {
        param.b_cabac = 1;
    }
    if (profile == "high") {
        param.analyse.b_transform_8x8 = 1;
        param.analyse.intra |= X264_ANALYSE_I8x8;
        param.analyse.inter |= X264_ANALYSE_I8x8;
    }
}

const char* x264ProfileName(std::string_view profileLevel) {
    if (profileLevel == ProfileLevelValue::highAutoLevel) {
        return "high";
    }
    if (profileLevel == ProfileLevelValue::mainAutoLevel) {
        return "main";
    }
    if (profileLevel == ProfileLevelValue::baselineAutoLevel) {
        return "baseline";
    }
    return nullptr;
}

bool presetParameters(x264_param_t& param, const X264Settings& settings) {
    return x264_param_default_preset(&param, settings.preset.c_str(), "zerolatency") == 0;
}

const std::int64_t* integerValue(const PropertyValue& value) {
    return std::get_if<std::int64_t>(&value);
}

std::optional<double> numberValue(const PropertyValue& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        return *number;
    }
    if (const auto* integer = integerValue(value)) {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

bool isTrue(const PropertyValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    return flag != nullptr && *flag;
}

bool isFalse(const PropertyValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    return flag != nullptr && !*flag;
}

// The state of one session, shared by its facade and its worker thread so that either may end
// last (the worker may even run the facade's destructor from inside an output handler).
class Core {
public:
    Core(X264Settings settings, std::int32_t width, std::int32_t height)
        : settings_(std::move(settings))
        , width_(width)
        , height_(height)
        , converter_(width, height, settings_.conversionThreads) {}

    std::int32_t setProperty(CompressionProperty key, const PropertyValue& value) {
        // Whether x264 takes a profile is asked before the lock is taken.
        const char* profile = key == CompressionProperty::profileLevel ? acceptedProfile(value) : nullptr;
        std::lock_guard guard(lock_);
        if (invalidated_) {
            return CodecStatus::invalidSession;
        }
        if (key == CompressionProperty::averageBitRate || key == CompressionProperty::dataRateLimits) {
            const std::int32_t status = setRate(key, value);
            rateChanged_ = rateChanged_ || (status == 0 && prepared_);
            return status;
        }
        if (prepared_) {
            return CodecStatus::propertyNotSupported;
        }
        if (key == CompressionProperty::profileLevel) {
            if (profile == nullptr) {
                return CodecStatus::propertyNotSupported;
            }
            configuration_.profile = profile;
            return 0;
        }
        return setBeforePreparation(key, value);
    }

    CompressionSession::PropertyRead copyProperty(CompressionProperty key) {
        std::lock_guard guard(lock_);
        if (invalidated_) {
            return {CodecStatus::invalidSession, std::nullopt};
        }
        if (key == CompressionProperty::usingHardwareAcceleratedVideoEncoder) {
            return {0, false};
        }
        if (key == CompressionProperty::encoderID) {
            return {0, std::string(softwareH264EncoderID)};
        }
        if (key == CompressionProperty::maxFrameDelayCount) {
            return {0, configuration_.maxFrameDelayCount};
        }
        return {CodecStatus::propertyNotSupported, std::nullopt};
    }

    std::int32_t prepare() {
        Configuration configuration;
        {
            std::lock_guard guard(lock_);
            if (invalidated_) {
                return CodecStatus::invalidSession;
            }
            if (prepared_) {
                return 0;
            }
            configuration = configuration_;
        }
        x264_param_t param;
        if (!parameters(configuration, param)) {
            return CodecStatus::parameterError;
        }
        X264Encoder encoder(x264_encoder_open(&param));
        if (!encoder) {
            return CodecStatus::parameterError;
        }
        auto format = formatDescription(encoder.get());
        if (!format) {
            return CodecStatus::videoEncoderMalfunction;
        }
        std::int32_t status = 0;
        {
            std::lock_guard guard(lock_);
            if (!prepared_ && !invalidated_) {
                encoder_ = std::move(encoder);
                format_ = std::move(format);
                prepared_ = true;
            } else if (invalidated_) {
                status = CodecStatus::invalidSession;
            }
        }
        // Another preparation won the race, or the session ended meanwhile: `encoder` closes here.
        return status;
    }

    std::int32_t encodeFrame(const PixelBuffer& image, MediaTime presentationTimeStamp, MediaTime duration,
                             const std::optional<EncodeFrameOptions>& options, EncodeOutputHandler handler) {
        if (image.format() != PixelFormat::bgra || !presentationTimeStamp.isValid() || !handler) {
            return CodecStatus::parameterError;
        }
        Job job{image,
                presentationTimeStamp,
                duration,
                options && options->forceKeyFrame,
                options ? options->changedRegion : std::nullopt,
                std::move(handler)};
        {
            std::lock_guard guard(lock_);
            if (invalidated_ || !prepared_) {
                return CodecStatus::invalidSession;
            }
            dropOldestWaitingFrameIfFull(job);
            queue_.push_back(std::move(job));
        }
        workAvailable_.notify_one();
        return 0;
    }

    std::int32_t completeFrames() {
        std::unique_lock guard(lock_);
        // From inside an output handler every earlier frame is out already; waiting would deadlock.
        if (std::this_thread::get_id() == workerId_) {
            return 0;
        }
        idle_.wait(guard, [this] { return (queue_.empty() && !busy_) || workerFinished_; });
        return 0;
    }

    void invalidate() {
        {
            std::lock_guard guard(lock_);
            invalidated_ = true;
        }
        workAvailable_.notify_all();
    }

    bool isOnWorker() const {
        std::lock_guard guard(lock_);
        return std::this_thread::get_id() == workerId_;
    }

    // The worker codes what is queued, also after invalidation, so that every accepted frame comes
    // out once; it ends when it is invalidated and the queue is empty.
    static void run(std::shared_ptr<Core> core) { core->work(); }

private:
    std::int32_t setRate(CompressionProperty key, const PropertyValue& value) {
        if (key == CompressionProperty::averageBitRate) {
            const auto* bitsPerSecond = integerValue(value);
            if (bitsPerSecond == nullptr || *bitsPerSecond <= 0) {
                return CodecStatus::parameterError;
            }
            configuration_.rate.averageBitRate = *bitsPerSecond;
            return 0;
        }
        const auto* limits = std::get_if<std::vector<std::int64_t>>(&value);
        if (limits == nullptr || limits->size() < 2 || (*limits)[0] <= 0 || (*limits)[1] <= 0) {
            return CodecStatus::parameterError;
        }
        configuration_.rate.limitBytes = (*limits)[0];
        configuration_.rate.limitSeconds = (*limits)[1];
        return 0;
    }

    std::int32_t setBeforePreparation(CompressionProperty key, const PropertyValue& value) {
        using P = CompressionProperty;
        if (key == P::realTime || key == P::enableVUIBitstreamRestriction) {
            return isTrue(value) ? 0 : CodecStatus::propertyNotSupported;
        }
        if (key == P::allowFrameReordering) {
            return isFalse(value) ? 0 : CodecStatus::propertyNotSupported;
        }
        if (key == P::maxFrameDelayCount) {
            // Every frame comes out of the call that codes it, which meets any limit.
            const auto* count = integerValue(value);
            if (count == nullptr || *count < 0) {
                return CodecStatus::parameterError;
            }
            configuration_.maxFrameDelayCount = *count;
            return 0;
        }
        if (key == P::colorPrimaries || key == P::transferFunction || key == P::yCbCrMatrix) {
            const auto* name = std::get_if<std::string>(&value);
            return name != nullptr && *name == colorITU709 ? 0 : CodecStatus::propertyNotSupported;
        }
        if (key == P::expectedFrameRate) {
            const auto* rate = integerValue(value);
            if (rate == nullptr || *rate <= 0 || *rate > std::numeric_limits<std::int32_t>::max()) {
                return CodecStatus::parameterError;
            }
            configuration_.frameRate = *rate;
            return 0;
        }
        if (key == P::maxKeyFrameInterval) {
            const auto* interval = integerValue(value);
            if (interval == nullptr || *interval <= 0 || *interval > std::numeric_limits<int>::max()) {
                return CodecStatus::parameterError;
            }
            configuration_.keyFrameInterval = *interval;
            return 0;
        }
        if (key == P::maxKeyFrameIntervalDuration) {
            const auto seconds = numberValue(value);
            if (!seconds || !(*seconds >= 0) || !std::isfinite(*seconds)) {
                return CodecStatus::parameterError;
            }
            configuration_.keyFrameIntervalDuration = *seconds;
            return 0;
        }
        // Quality and speed priority have no meaning next to the average rate and the preset.
        return CodecStatus::propertyNotSupported;
    }

    // The x264 name of a profile it accepts with these settings, or nothing.
    const char* acceptedProfile(const PropertyValue& value) const {
        const auto* name = std::get_if<std::string>(&value);
        const char* profile = name != nullptr ? x264ProfileName(*name) : nullptr;
        x264_param_t trial;
        if (profile == nullptr || !presetParameters(trial, settings_) ||
            x264_param_apply_profile(&trial, profile) != 0) {
            return nullptr;
        }
        return profile;
    }

    bool parameters(const Configuration& configuration, x264_param_t& param) const {
        if (!presetParameters(param, settings_)) {
            return false;
        }
        param.i_log_level = X264_LOG_ERROR;
        param.i_width = width_;
        param.i_height = height_;
        param.i_csp = X264_CSP_I420;
        param.i_threads = std::max(1, settings_.threads);
        param.b_sliced_threads = 1;
        param.i_bframe = 0;
        param.rc.i_lookahead = 0;
        param.i_sync_lookahead = 0;
        param.rc.b_mb_tree = 0;
        // Timestamp-driven rate control holds every frame until the next one arrives; with frame
        // counts each frame leaves the call that codes it.
        param.b_vfr_input = 0;
        param.i_timebase_num = 1;
        param.i_timebase_den = static_cast<std::uint32_t>(timebase);
        const std::int64_t frameRate =
            configuration.frameRate > 0 ? configuration.frameRate : defaultFrameRate;
        param.i_fps_num = static_cast<std::uint32_t>(frameRate);
        param.i_fps_den = 1;
        if (configuration.keyFrameInterval > 0) {
            param.i_keyint_max = static_cast<int>(configuration.keyFrameInterval);
        }
        param.i_scenecut_threshold = 0;
        param.b_intra_refresh = 0;
        param.b_open_gop = 0;
        param.b_repeat_headers = 0;
        param.b_annexb = 0;
        param.b_aud = 0;
        param.vui.i_colorprim = 1; // BT.709
        param.vui.i_transfer = 1;
        param.vui.i_colmatrix = 1;
        param.vui.b_fullrange = 0;
        applyRate(param, configuration.rate, frameRate);
        applyProfileTools(param, configuration.profile);
        return configuration.profile.empty() ||
               x264_param_apply_profile(&param, configuration.profile.c_str()) == 0;
    }

    static std::shared_ptr<const FormatDescription> formatDescription(x264_t* encoder) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_headers(encoder, &nals, &count) < 0) {
            return nullptr;
        }
        Bytes sps;
        Bytes pps;
        for (int i = 0; i < count; ++i) {
            // Without Annex B each NAL unit starts with its 4-byte length.
            if (nals[i].i_payload <= 4) {
                continue;
            }
            Bytes unit(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
            if (nals[i].i_type == NAL_SPS) {
                sps = std::move(unit);
            } else if (nals[i].i_type == NAL_PPS) {
                pps = std::move(unit);
            }
        }
        if (sps.empty() || pps.empty()) {
            return nullptr;
        }
        auto format = std::make_shared<FormatDescription>();
        format->parameterSets = {std::move(sps), std::move(pps)};
        format->nalUnitHeaderLength = 4;
        return format;
    }

    // Keeps the order of outputs: the dropped frame stays in the queue and reports its drop in turn.
    // What it changed passes to the next frame coded, which is then converted against the frame
    // before the dropped one.
    void dropOldestWaitingFrameIfFull(Job& incoming) {
        const auto hasImage = [](const Job& job) {
            return job.image.has_value();
        };
        const auto waiting = std::count_if(queue_.begin(), queue_.end(), hasImage);
        if (static_cast<std::size_t>(waiting) < std::max<std::size_t>(1, settings_.maxQueuedFrames)) {
            return;
        }
        const auto oldest = std::find_if(queue_.begin(), queue_.end(), hasImage);
        const auto next = std::find_if(std::next(oldest), queue_.end(), hasImage);
        Job& successor = next == queue_.end() ? incoming : *next;
        successor.changedRegion = unionOf(oldest->changedRegion, std::move(successor.changedRegion));
        incoming.forceKeyFrame = incoming.forceKeyFrame || oldest->forceKeyFrame;
        oldest->image.reset();
    }

    void work() {
        pthread_setname_np(pthread_self(), "orvant-encoder");
        {
            std::lock_guard guard(lock_);
            workerId_ = std::this_thread::get_id();
        }
        for (;;) {
            std::optional<Job> job;
            std::optional<RateSettings> rate;
            std::int64_t frameRate = 0;
            double keyFrameIntervalDuration = 0;
            {
                std::unique_lock guard(lock_);
                workAvailable_.wait(guard, [this] { return !queue_.empty() || invalidated_; });
                if (queue_.empty()) {
                    workerFinished_ = true;
                    break;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
                if (rateChanged_) {
                    rate = configuration_.rate;
                    rateChanged_ = false;
                }
                frameRate = configuration_.frameRate > 0 ? configuration_.frameRate : defaultFrameRate;
                keyFrameIntervalDuration = configuration_.keyFrameIntervalDuration;
            }
            if (rate) {
                reconfigure(*rate, frameRate);
            }
            if (job->image) {
                encodeOne(*job, keyFrameIntervalDuration);
            } else {
                job->handler(0, EncodeInfoFlags::frameDropped, nullptr);
            }
            job.reset();
            {
                std::lock_guard guard(lock_);
                busy_ = false;
            }
            idle_.notify_all();
        }
        idle_.notify_all();
    }

    void reconfigure(const RateSettings& rate, std::int64_t frameRate) {
        x264_param_t param;
        x264_encoder_parameters(encoder_.get(), &param);
        applyRate(param, rate, frameRate);
        x264_encoder_reconfig(encoder_.get(), &param);
    }

    void encodeOne(Job& job, double keyFrameIntervalDuration) {
        const bool converted = job.changedRegion ? converter_.convert(*job.image, *job.changedRegion)
                                                 : converter_.convert(*job.image);
        // The converter keeps its own picture: the frame can go back to its owner before coding.
        job.image.reset();
        if (!converted) {
            job.handler(CodecStatus::parameterError, 0, nullptr);
            return;
        }
        const double seconds = *job.presentationTimeStamp.seconds();
        // Capture is variable-rate, so a frame count alone cannot keep the key-frame spacing.
        const bool dueByDuration = keyFrameIntervalDuration > 0 && lastKeyFrameSeconds_ &&
                                   seconds - *lastKeyFrameSeconds_ >= keyFrameIntervalDuration;
        x264_picture_t input;
        x264_picture_init(&input);
        input.img.i_csp = X264_CSP_I420;
        input.img.i_plane = 3;
        for (int plane = 0; plane < 3; ++plane) {
            input.img.plane[plane] = converter_.plane(plane);
            input.img.i_stride[plane] = converter_.stride(plane);
        }
        input.i_type = job.forceKeyFrame || dueByDuration ? X264_TYPE_IDR : X264_TYPE_AUTO;
        // x264 wants strictly increasing times; the sample keeps the caller's own.
        auto pts = static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(timebase)));
        if (lastPts_ && pts <= *lastPts_) {
            pts = *lastPts_ + 1;
        }
        lastPts_ = pts;
        input.i_pts = pts;

        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t output;
        const int size = x264_encoder_encode(encoder_.get(), &nals, &count, &input, &output);
        // No frame may stay inside the encoder: a frame without output is a fault, not a delay.
        if (size <= 0 || count <= 0) {
            job.handler(CodecStatus::videoEncoderMalfunction, 0, nullptr);
            return;
        }
        const bool keyFrame = output.b_keyframe != 0;
        if (keyFrame) {
            lastKeyFrameSeconds_ = seconds;
        }
        EncodedSample sample;
        sample.dataBuffer = Bytes(nals[0].p_payload, nals[0].p_payload + size);
        SampleAttachments attachments;
        attachments.dependsOnOthers = !keyFrame;
        if (!keyFrame) {
            attachments.notSync = true;
        }
        sample.attachments = std::vector<SampleAttachments>{attachments};
        sample.formatDescription = format_;
        sample.presentationTimeStamp = job.presentationTimeStamp;
        sample.duration = job.duration;
        job.handler(0, EncodeInfoFlags::asynchronous, &sample);
    }

    const X264Settings settings_;
    const std::int32_t width_;
    const std::int32_t height_;

    mutable std::mutex lock_; // guards everything below up to the worker-only part
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    Configuration configuration_;
    bool rateChanged_ = false;
    bool prepared_ = false;
    bool invalidated_ = false;
    bool busy_ = false;
    bool workerFinished_ = false;
    std::deque<Job> queue_;
    std::thread::id workerId_;

    // Set once before the worker starts, then the worker's alone.
    X264Encoder encoder_;
    std::shared_ptr<const FormatDescription> format_;
    FrameConverter converter_;
    std::optional<double> lastKeyFrameSeconds_;
    std::optional<std::int64_t> lastPts_;
};

class X264Session final : public CompressionSession {
public:
    X264Session(X264Settings settings, std::int32_t width, std::int32_t height)
        : core_(std::make_shared<Core>(std::move(settings), width, height)) {}

    ~X264Session() override { invalidate(); }

    std::int32_t setProperty(CompressionProperty key, const PropertyValue& value) override {
        return core_->setProperty(key, value);
    }

    PropertyRead copyProperty(CompressionProperty key) override { return core_->copyProperty(key); }

    std::int32_t prepareToEncodeFrames() override {
        const std::int32_t status = core_->prepare();
        if (status == 0) {
            std::lock_guard guard(workerLock_);
            if (!worker_.joinable()) {
                worker_ = std::thread(Core::run, core_);
            }
        }
        return status;
    }

    std::int32_t encodeFrame(const PixelBuffer& image, MediaTime presentationTimeStamp, MediaTime duration,
                             const std::optional<EncodeFrameOptions>& options,
                             EncodeOutputHandler handler) override {
        return core_->encodeFrame(image, presentationTimeStamp, duration, options, std::move(handler));
    }

    std::int32_t completeFrames(MediaTime) override {
        bool started = false;
        {
            std::lock_guard guard(workerLock_);
            started = worker_.joinable();
        }
        return started ? core_->completeFrames() : 0;
    }

    void invalidate() override {
        core_->invalidate();
        std::thread worker;
        {
            std::lock_guard guard(workerLock_);
            worker = std::move(worker_);
        }
        if (!worker.joinable()) {
            return;
        }
        if (core_->isOnWorker()) {
            worker.detach(); // the worker holds the core and ends by itself
        } else {
            worker.join();
        }
    }

private:
    std::shared_ptr<Core> core_;
    std::mutex workerLock_; // guards worker_
    std::thread worker_;
};

} // namespace

X264EncoderBackend::X264EncoderBackend(X264Settings settings)
    : settings_(std::move(settings)) {}

std::optional<std::vector<EncoderListEntry>> X264EncoderBackend::encoderList() {
    return std::vector<EncoderListEntry>{
        {std::string(codecTypeH264), false, std::string(softwareH264EncoderID)}};
}

EncoderBackend::SessionCreation
X264EncoderBackend::createSession(std::int32_t width, std::int32_t height, std::string_view codecType,
                                  const std::optional<EncoderSpecification>& specification,
                                  const SourceImageAttributes& sourceImageAttributes) {
    if (codecType != codecTypeH264) {
        return {CodecStatus::couldNotFindVideoEncoder, nullptr};
    }
    if (specification && (specification->requireHardwareAcceleratedVideoEncoder == true ||
                          (specification->encoderID && *specification->encoderID != softwareH264EncoderID))) {
        return {CodecStatus::couldNotFindVideoEncoder, nullptr};
    }
    // I420 needs even sizes.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 ||
        sourceImageAttributes.pixelFormat != PixelFormat::bgra) {
        return {CodecStatus::parameterError, nullptr};
    }
    try {
        return {0, std::make_shared<X264Session>(settings_, width, height)};
    } catch (const std::bad_alloc&) {
        return {CodecStatus::allocationFailed, nullptr};
    }
}

} // namespace orvant
