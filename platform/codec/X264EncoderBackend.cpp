#include "platform/codec/X264EncoderBackend.h"

#include "platform/codec/ChangedMacroblocks.h"
#include "platform/codec/FrameConverter.h"
#include "platform/codec/ReconstructedPicture.h"
#include "platform/codec/RowShift.h"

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
// With sliced threads every frame must fit the buffer by itself; below this quality collapses.
constexpr double minimumVbvFrames = 1.5;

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

void applyRate(x264_param_t& param, const std::optional<EncoderRate>& rate, std::int64_t frameRate) {
    if (!rate) {
        return;
    }
    const std::optional<DataRateLimit>& limit = rate->limit();
    std::int64_t ceilingKbps = rate->averageBitRate() / 1000;
    if (limit) {
        ceilingKbps = std::min(ceilingKbps, limit->bytes * 8 / limit->seconds / 1000);
    }
    ceilingKbps = std::max<std::int64_t>(1, ceilingKbps);
    const std::int64_t windowSeconds = limit ? limit->seconds : 1;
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

const char* x264ProfileName(H264Profile profile) {
    switch (profile) {
    case H264Profile::high:
        return "high";
    case H264Profile::main:
        return "main";
    case H264Profile::baseline:
        return "baseline";
    }
    return nullptr;
}

constexpr int macroblockSize = ChangedMacroblocks::macroblockSize;

// Desktops scroll by whole lines of text, further than the fast presets' diamond search reaches: a
// terminal paging by four 24-pixel lines was coded anew at seven times the bits. Where the rows moved
// that far, the multi-hexagon search over the scroll's distance finds the move for about a fifth more
// time per picture; everywhere else it cost twice the time (noise, video), so it is only for a detected
// scroll.
constexpr int diamondReach = 16;
constexpr int longestSearchedScroll = 112;

// The bounding box of a change tall and wide enough to be a scroll worth searching, in the picture's
// pixels; the whole picture when everything changed.
std::optional<PixelRect> scrollableArea(const std::optional<std::vector<PixelRect>>& changed,
                                        const PixelBuffer& source, int width, int height) {
    PixelRect box{0, 0, width, height};
    if (changed) {
        std::int64_t left = source.width();
        std::int64_t top = source.height();
        std::int64_t right = 0;
        std::int64_t bottom = 0;
        for (const PixelRect& rect : *changed) {
            const PixelRect inside = rect.clipped(source.width(), source.height());
            if (!inside.isEmpty()) {
                left = std::min<std::int64_t>(left, inside.x);
                top = std::min<std::int64_t>(top, inside.y);
                right = std::max(right, inside.right());
                bottom = std::max(bottom, inside.bottom());
            }
        }
        if (right <= left || bottom <= top) {
            return std::nullopt;
        }
        const auto scaled = [](std::int64_t value, std::int64_t to, std::int64_t from) {
            return static_cast<std::int32_t>(value * to / from);
        };
        box = PixelRect{scaled(left, width, source.width()), scaled(top, height, source.height()), 0, 0};
        box.width = scaled(right, width, source.width()) - box.x;
        box.height = scaled(bottom, height, source.height()) - box.y;
    }
    if (box.height < 4 * macroblockSize || box.width < 8 * macroblockSize) {
        return std::nullopt;
    }
    return box;
}

int macroblocksOver(int pixels) {
    return (pixels + macroblockSize - 1) / macroblockSize;
}

// x264's hints for a picture converted only in `converted`, written over `flags`: a macroblock none of
// them touches is the same as in the picture before, and x264 then codes it as skipped without analysing
// it (as long as its reference holds it at no lower quality). At 1080p that analysis is most of a small
// change's cost. False when every macroblock changed.
bool markUnchangedMacroblocks(const std::vector<FrameConverter::Span>& converted, int width, int height,
                              std::vector<std::uint8_t>& flags) {
    const int columns = macroblocksOver(width);
    const int rows = macroblocksOver(height);
    const auto count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    flags.assign(count, std::uint8_t{X264_MBINFO_CONSTANT});
    std::size_t changed = 0;
    for (const FrameConverter::Span& span : converted) {
        const int top = span.pairBegin * 2 / macroblockSize;
        const int bottom = std::min(rows, (span.pairEnd * 2 + macroblockSize - 1) / macroblockSize);
        const int left = span.columnBegin / macroblockSize;
        const int right = std::min(columns, (span.columnEnd + macroblockSize - 1) / macroblockSize);
        for (int row = top; row < bottom; ++row) {
            for (int column = left; column < right; ++column) {
                std::uint8_t& flag = flags[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                                           static_cast<std::size_t>(column)];
                changed += flag;
                flag = 0;
            }
        }
    }
    return changed < count;
}

// What x264 left of the hints after coding: it clears the flag of every macroblock whose decoded pixels
// changed, and never of one whose pixels stayed; it clears more, all of them in a picture whose quantiser
// fell below its reference's, where it codes again what it had coded coarser.
ChangedMacroblocks reportedChanges(const std::vector<std::uint8_t>& flags, int width, int height) {
    const int columns = macroblocksOver(width);
    ChangedMacroblocks changed(columns, macroblocksOver(height));
    for (std::size_t index = 0; index < flags.size(); ++index) {
        if ((flags[index] & X264_MBINFO_CONSTANT) == 0) {
            changed.markChanged(static_cast<int>(index % static_cast<std::size_t>(columns)),
                                static_cast<int>(index / static_cast<std::size_t>(columns)));
        }
    }
    return changed;
}

// x264's reconstruction of the picture it coded, which is what a decoder shows: 8-bit luma and interleaved
// chroma, whole macroblocks. None in any other layout.
std::optional<ReconstructedPicture::View> reconstructionOf(const x264_image_t& image) {
    if (image.i_csp != X264_CSP_NV12 || image.i_plane != 2) {
        return std::nullopt;
    }
    return ReconstructedPicture::View{image.plane[0], image.i_stride[0], image.plane[1], image.i_stride[1]};
}

bool presetParameters(x264_param_t& param, const X264Settings& settings) {
    return x264_param_default_preset(&param, settings.preset.c_str(), "zerolatency") == 0;
}

// The state of one session, shared by its facade and its worker thread so that either may end
// last (the worker may even run the facade's destructor from inside an output handler).
class Core {
public:
    Core(X264Settings settings, const EncoderSettings& encoder)
        : settings_(std::move(settings))
        , width_(encoder.width())
        , height_(encoder.height())
        , frameRate_(encoder.frameRate())
        , keyFrameIntervalDuration_(encoder.keyFrameIntervalDuration().value_or(0))
        , rate_(encoder.rate())
        , converter_(width_, height_, settings_.conversionThreads)
        , reconstructed_(macroblocksOver(width_), macroblocksOver(height_)) {}

    // Opens the encoder; before the worker starts.
    std::optional<CodecError> prepare(const EncoderSettings& encoder) {
        x264_param_t param;
        if (!parameters(encoder, param)) {
            return CodecError::parameter;
        }
        encoder_.reset(x264_encoder_open(&param));
        if (!encoder_) {
            return CodecError::parameter;
        }
        format_ = formatDescription(encoder_.get());
        if (!format_) {
            return CodecError::encoderMalfunction;
        }
        x264_param_t opened;
        x264_encoder_parameters(encoder_.get(), &opened);
        // x264 reports changed macroblocks before its deblocking filter, which changes up to three luma
        // pixels (one chroma pixel: two wide in luma) on either side of an edge between a changed macroblock
        // and one that stayed; with the filter on, the rectangles take in those pixels too.
        deblockingReach_ = opened.b_deblocking_filter != 0 ? 3 : 0;
        presetSearch_ = {opened.analyse.i_me_method, opened.analyse.i_me_range};
        return std::nullopt;
    }

    std::optional<CodecError> setRate(const EncoderRate& rate) {
        std::lock_guard guard(lock_);
        if (invalidated_) {
            return CodecError::invalidSession;
        }
        rate_ = rate;
        rateChanged_ = true;
        return std::nullopt;
    }

    std::optional<CompressionSession::Report> report() {
        std::lock_guard guard(lock_);
        if (invalidated_) {
            return std::nullopt;
        }
        return CompressionSession::Report{false, std::string(softwareH264EncoderID), 0};
    }

    std::optional<CodecError> encodeFrame(const PixelBuffer& image, MediaTime presentationTimeStamp,
                                          MediaTime duration, const std::optional<EncodeFrameOptions>& options,
                                          EncodeOutputHandler handler) {
        if (image.format() != PixelFormat::bgra || !presentationTimeStamp.isValid() || !handler) {
            return CodecError::parameter;
        }
        Job job{image,
                presentationTimeStamp,
                duration,
                options && options->forceKeyFrame,
                options ? options->changedRegion : std::nullopt,
                std::move(handler)};
        {
            std::lock_guard guard(lock_);
            if (invalidated_) {
                return CodecError::invalidSession;
            }
            dropOldestWaitingFrameIfFull(job);
            queue_.push_back(std::move(job));
        }
        workAvailable_.notify_one();
        return std::nullopt;
    }

    void completeFrames() {
        std::unique_lock guard(lock_);
        // From inside an output handler every earlier frame is out already; waiting would deadlock.
        if (std::this_thread::get_id() == workerId_) {
            return;
        }
        idle_.wait(guard, [this] { return (queue_.empty() && !busy_) || workerFinished_; });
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
    // The x264 name of the first profile it accepts with these settings, or nothing.
    const char* acceptedProfile(const std::vector<H264Profile>& profiles) const {
        for (const H264Profile profile : profiles) {
            x264_param_t trial;
            const char* name = x264ProfileName(profile);
            if (presetParameters(trial, settings_) && x264_param_apply_profile(&trial, name) == 0) {
                return name;
            }
        }
        return nullptr;
    }

    bool parameters(const EncoderSettings& encoder, x264_param_t& param) const {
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
        param.analyse.b_mb_info = 1;
        param.analyse.b_mb_info_update = 1;
        // The reconstruction tells which of the macroblocks x264 reports really changed; reference pictures
        // are reconstructed whole anyway, so this costs nothing.
        param.b_full_recon = 1;
        // Timestamp-driven rate control holds every frame until the next one arrives; with frame
        // counts each frame leaves the call that codes it.
        param.b_vfr_input = 0;
        param.i_timebase_num = 1;
        param.i_timebase_den = static_cast<std::uint32_t>(timebase);
        param.i_fps_num = static_cast<std::uint32_t>(frameRate_);
        param.i_fps_den = 1;
        if (encoder.keyFrameInterval()) {
            param.i_keyint_max = static_cast<int>(*encoder.keyFrameInterval());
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
        applyRate(param, encoder.rate(), frameRate_);
        const char* profile = acceptedProfile(encoder.profiles());
        if (profile == nullptr) {
            return true;
        }
        applyProfileTools(param, profile);
        return x264_param_apply_profile(&param, profile) == 0;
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
            std::optional<std::optional<EncoderRate>> rate;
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
                    rate = rate_;
                    rateChanged_ = false;
                }
            }
            if (rate) {
                reconfigure(*rate);
            }
            if (job->image) {
                encodeOne(*job);
            } else {
                job->handler(std::nullopt, nullptr);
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

    // Where the picture x264 just reported on changed. Compared with the picture decoded before it, only the
    // macroblocks x264 reports (and their neighbours, which its deblocking filter reaches) and only those that
    // differ; without that picture, all x264 reports, grown by the filter's reach, and the picture is kept.
    std::vector<PixelRect> changedRects(const std::optional<ReconstructedPicture::View>& decoded) {
        const ChangedMacroblocks reported = reportedChanges(hints_, width_, height_);
        if (!decoded) {
            reconstructed_.forget();
            return reported.rectangles(deblockingReach_);
        }
        if (!reconstructed_.holdsPicture()) {
            reconstructed_.take(*decoded);
            return reported.rectangles(deblockingReach_);
        }
        ChangedMacroblocks changed(reported.columns(), reported.rows());
        reconstructed_.takeChanged(*decoded, deblockingReach_ > 0 ? reported.withNeighbours() : reported, changed);
        return changed.rectangles();
    }

    // Converts the frame and points x264's search as far as its rows scrolled.
    bool convert(const Job& job) {
        const auto rowsOf = [this](PixelRect area) {
            return RowShift::rows(converter_.plane(0), converter_.stride(0), width_, height_, area);
        };
        const std::optional<PixelRect> scrollable =
            scrollableArea(job.changedRegion, *job.image, width_, height_);
        std::vector<RowShift::Row> before;
        if (scrollable && referenceInStep_) {
            before = lastRows_ && lastRows_->area == *scrollable ? std::move(lastRows_->rows)
                                                                 : rowsOf(*scrollable);
        }
        lastRows_.reset();
        const bool converted = job.changedRegion ? converter_.convert(*job.image, *job.changedRegion)
                                                 : converter_.convert(*job.image);
        if (!converted) {
            return false;
        }
        std::optional<int> shift;
        if (scrollable) {
            std::vector<RowShift::Row> after = rowsOf(*scrollable);
            if (!before.empty()) {
                shift = RowShift::between(before, after, longestSearchedScroll);
            }
            lastRows_ = ScannedRows{*scrollable, std::move(after)};
        }
        searchFor(shift);
        return true;
    }

    // x264's own search where nothing scrolled far; the wider one, as far as the rows moved, where they did.
    void searchFor(std::optional<int> shift) {
        const int range = shift && std::abs(*shift) > diamondReach ? std::abs(*shift) + macroblockSize : 0;
        if (range == scrollSearchRange_) {
            return;
        }
        scrollSearchRange_ = range;
        x264_param_t param;
        x264_encoder_parameters(encoder_.get(), &param);
        param.analyse.i_me_method = range > 0 ? X264_ME_UMH : presetSearch_.method;
        param.analyse.i_me_range = range > 0 ? range : presetSearch_.range;
        x264_encoder_reconfig(encoder_.get(), &param);
    }

    void reconfigure(const std::optional<EncoderRate>& rate) {
        x264_param_t param;
        x264_encoder_parameters(encoder_.get(), &param);
        applyRate(param, rate, frameRate_);
        x264_encoder_reconfig(encoder_.get(), &param);
    }

    void encodeOne(Job& job) {
        const double keyFrameIntervalDuration = keyFrameIntervalDuration_;
        const bool converted = convert(job);
        // The converter keeps its own picture: the frame can go back to its owner before coding.
        job.image.reset();
        if (!converted) {
            job.handler(CodecError::parameter, nullptr);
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
        // After a frame x264 did not code, its reference no longer matches the converter's last picture.
        // Without a free callback x264 leaves the hints to us: it writes what it learnt into them while
        // coding and reads them no more once the call returns, nor after any later call without hints.
        const bool hinted = input.i_type == X264_TYPE_AUTO && job.changedRegion && referenceInStep_ &&
                            markUnchangedMacroblocks(converter_.convertedSpans(), width_, height_, hints_);
        if (hinted) {
            input.prop.mb_info = hints_.data();
        }
        referenceInStep_ = false;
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
            job.handler(CodecError::encoderMalfunction, nullptr);
            return;
        }
        referenceInStep_ = true;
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
        // x264 updates the hints of P pictures only; the time tells that this output is the picture just
        // given, which holds as long as nothing is held back (no lookahead, no reordering, sliced threads).
        const std::optional<ReconstructedPicture::View> decoded = reconstructionOf(output.img);
        if (hinted && !keyFrame && output.i_type == X264_TYPE_P && output.i_pts == pts) {
            sample.changedRects = changedRects(decoded);
        } else if (keyFrame && decoded) {
            // The pictures after a key frame are those in which x264's quantiser falls and it refines all
            // it reports; a key frame's copy costs little beside its coding.
            reconstructed_.take(*decoded);
        } else {
            reconstructed_.forget();
        }
        job.handler(std::nullopt, &sample);
    }

    const X264Settings settings_;
    const std::int32_t width_;
    const std::int32_t height_;
    const std::int64_t frameRate_;
    const double keyFrameIntervalDuration_; // 0: by count only

    mutable std::mutex lock_; // guards everything below up to the worker-only part
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::optional<EncoderRate> rate_;
    bool rateChanged_ = false;
    bool invalidated_ = false;
    bool busy_ = false;
    bool workerFinished_ = false;
    std::deque<Job> queue_;
    std::thread::id workerId_;

    // Set by prepare() before the worker starts, then the worker's alone.
    std::vector<std::uint8_t> hints_; // x264's macroblock hints, reused; outlives the encoder, which holds them
    int deblockingReach_ = 0;          // pixels the deblocking filter changes beyond a changed macroblock
    struct Search {
        int method;
        int range;
    };
    Search presetSearch_{};
    int scrollSearchRange_ = 0; // 0: the preset's search
    struct ScannedRows {
        PixelRect area;
        std::vector<RowShift::Row> rows;
    };
    std::optional<ScannedRows> lastRows_; // the converter's luma rows there, while nothing else was converted
    X264Encoder encoder_;
    std::shared_ptr<const FormatDescription> format_;
    FrameConverter converter_;
    ReconstructedPicture reconstructed_; // the picture last decoded, while the pictures since were reported on
    std::optional<double> lastKeyFrameSeconds_;
    std::optional<std::int64_t> lastPts_;
    bool referenceInStep_ = false; // the last frame converted was also coded
};

class X264Session final : public CompressionSession {
public:
    // Starts the worker of a prepared core.
    explicit X264Session(std::shared_ptr<Core> core)
        : core_(std::move(core))
        , worker_(Core::run, core_) {}

    ~X264Session() override { invalidate(); }

    std::optional<CodecError> encodeFrame(const PixelBuffer& image, MediaTime presentationTimeStamp,
                                          MediaTime duration, const std::optional<EncodeFrameOptions>& options,
                                          EncodeOutputHandler handler) override {
        return core_->encodeFrame(image, presentationTimeStamp, duration, options, std::move(handler));
    }

    std::optional<CodecError> setRate(const EncoderRate& rate) override { return core_->setRate(rate); }

    std::optional<Report> report() override { return core_->report(); }

    void completeFrames() override { core_->completeFrames(); }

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

EncoderBackend::SessionCreation X264EncoderBackend::createSession(
    const EncoderSettings& encoder, std::string_view codecType, const std::optional<EncoderSpecification>& specification) {
    if (codecType != codecTypeH264) {
        return {nullptr, CodecError::noEncoder};
    }
    if (specification && (specification->requireHardwareAcceleratedVideoEncoder == true ||
                          (specification->encoderID && *specification->encoderID != softwareH264EncoderID))) {
        return {nullptr, CodecError::noEncoder};
    }
    try {
        auto core = std::make_shared<Core>(settings_, encoder);
        if (const auto refusal = core->prepare(encoder)) {
            return {nullptr, refusal};
        }
        return {std::make_shared<X264Session>(std::move(core)), std::nullopt};
    } catch (const std::bad_alloc&) {
        return {nullptr, CodecError::allocationFailed};
    }
}

} // namespace orvant
