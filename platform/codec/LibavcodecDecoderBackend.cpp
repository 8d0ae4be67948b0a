/*
 * Decodes H.264 in software with libavcodec, with one worker thread for each session.
 * createSession checks the parameter sets, opens the codec and gives it to a FrameDecoder that the
 * worker owns. decodeFrame only queues a sample; runWorker takes samples in order, and
 * FrameDecoder::decode sends each one to the codec, turns the picture into NV12 in a pooled buffer
 * and calls the handler on the worker thread. Session and worker share the queue and two flags
 * under one mutex. After invalidate() the worker answers what is still queued with an error and
 * ends.
 */
#include "platform/codec/LibavcodecDecoderBackend.h"

#include "platform/codec/H264ParameterSets.h"
#include "platform/codec/ParallelBands.h"
#include "platform/runtime/CHandle.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace orvant {

namespace {

using CodecContext = runtime::CHandle<AVCodecContext, avcodec_free_context>;
using Packet = runtime::CHandle<AVPacket, av_packet_free>;
using Frame = runtime::CHandle<AVFrame, av_frame_free>;
using Scaler = runtime::CHandle<SwsContext, sws_freeContext>;

// Rows of both planes start at multiples of this many bytes from the start of the buffer.
constexpr std::size_t rowAlignment = 64;

// The length is big-endian: a set of 300 bytes is preceded by 1 and 44.
void appendWithLength16(Bytes& out, const Bytes& parameterSet) {
    out.push_back(static_cast<std::uint8_t>(parameterSet.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(parameterSet.size()));
    out.insert(out.end(), parameterSet.begin(), parameterSet.end());
}

// The decoder configuration record libavcodec reads the parameter sets and, above all, the size of
// the NAL lengths from.
Bytes decoderConfigurationRecord(const FormatDescription& description) {
    const Bytes& sps = description.parameterSets[0];
    const Bytes& pps = description.parameterSets[1];
    // Version 1, then profile, constraint flags and level copied from the SPS, which must
    // therefore have at least four bytes. The next byte holds the length size minus one in its low
    // two bits, so 4 gives 0xFF. 0xE1 is three set reserved bits and a count of one SPS.
    Bytes record{
        1,   sps[1], sps[2], sps[3], static_cast<std::uint8_t>(0xFC | (description.nalUnitHeaderLength - 1)),
        0xE1};
    appendWithLength16(record, sps);
    record.push_back(1);
    appendWithLength16(record, pps);
    return record;
}

// Whether the parameter sets an access unit carries in band describe the configured picture size: given
// one, libavcodec switches to whatever size it states, unchecked. The sets are read with the same strict
// reader as the configuration; the last SPS and PPS of the unit are paired, each with the configured one
// when the unit brings only the other.
bool inBandParameterSetsKeepTheSize(const Bytes& data, const FormatDescription& description,
                                    const H264ParameterSets& configured) {
    const auto lengthSize = static_cast<std::size_t>(description.nalUnitHeaderLength);
    std::optional<Bytes> sps;
    std::optional<Bytes> pps;
    std::size_t position = 0;
    // position never passes the end, so the subtraction cannot wrap. A length with no byte after
    // it ends the walk.
    while (data.size() - position > lengthSize) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < lengthSize; ++i) {
            length = length << 8 | data[position + i];
        }
        position += lengthSize;
        // Compared with what remains rather than by adding to position, so a huge length cannot
        // overflow the sum.
        if (length == 0 || length > data.size() - position) {
            break; // libavcodec refuses the rest as bad data
        }
        const auto unit = data.begin() + static_cast<std::ptrdiff_t>(position);
        const int type = data[position] & 0x1F;
        if (type == 7) {
            // emplace replaces an earlier set, which is how the last one in the unit wins.
            sps.emplace(unit, unit + static_cast<std::ptrdiff_t>(length));
        } else if (type == 8) {
            pps.emplace(unit, unit + static_cast<std::ptrdiff_t>(length));
        }
        position += length;
    }
    if (!sps && !pps) {
        return true;
    }
    const std::optional<H264ParameterSets> inBand = H264ParameterSets::parse(
        sps ? *sps : description.parameterSets[0], pps ? *pps : description.parameterSets[1]);
    // Sets that do not parse count as a mismatch, so the unit is refused.
    return inBand && inBand->width == configured.width && inBand->height == configured.height;
}

// A queued sample with the handler that the worker calls once for it, with either a picture or an
// error.
struct PendingFrame {
    CompressedSample sample;
    DecodeOutputHandler handler;
};

// Output buffers of one size, reused once every frame that shares one has been released, and allocated
// without zero-fill: every byte is written before a frame leaves.
class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    // Gives a block of exactly `size` bytes with unspecified content. The pool must itself be held
    // by a shared_ptr: the deleter reaches it through weak_from_this().
    std::shared_ptr<const std::uint8_t> take(std::size_t size) {
        std::unique_ptr<std::uint8_t[]> block;
        {
            std::lock_guard guard(lock_);
            // The free list holds blocks of a single size, so a new size drops those kept for the
            // old one.
            if (size != size_) {
                free_.clear();
                size_ = size;
            }
            if (!free_.empty()) {
                block = std::move(free_.back());
                free_.pop_back();
            }
        }
        // Allocation happens after the lock is released, so a frame being given back on another
        // thread does not wait for it.
        if (!block) {
            block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        }
        return std::shared_ptr<const std::uint8_t>(block.release(), GiveBack{weak_from_this(), size});
    }

private:
    // Frames a viewer may hold at once besides the one being made.
    static constexpr std::size_t kept = 4;

    // Runs when the last reference to a frame's bytes goes, on whatever thread that happens. The
    // weak reference lets a frame outlive the pool; its block is then simply freed.
    struct GiveBack {
        std::weak_ptr<BufferPool> pool;
        std::size_t size;
        void operator()(const std::uint8_t* bytes) const {
            // Ownership is taken back before anything else, so the block is freed on each path
            // that does not keep it.
            std::unique_ptr<std::uint8_t[]> block(const_cast<std::uint8_t*>(bytes));
            if (const auto owner = pool.lock()) {
                owner->put(std::move(block), size);
            }
        }
    };

    void put(std::unique_ptr<std::uint8_t[]> block, std::size_t size) {
        std::lock_guard guard(lock_);
        // A block of a former size, or one beyond the limit, is not stored and is freed with its
        // unique_ptr.
        if (size == size_ && free_.size() < kept) {
            free_.push_back(std::move(block));
        }
    }

    std::mutex lock_; // guards the fields below
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> free_;
};

// Touched by the worker thread only.
class FrameDecoder {
public:
    FrameDecoder(CodecContext context, H264ParameterSets configured,
                 int threads)
        : context_(std::move(context))
        , configured_(configured)
        , packet_(av_packet_alloc())
        , frame_(av_frame_alloc())
        , bands_(static_cast<unsigned>(std::max(1, threads))) {}

    // Either allocation in the constructor may have failed, so this has to be asked before the
    // first decode().
    bool ready() const { return packet_ && frame_; }

    // Calls the handler exactly once on each path. The sample's own times go straight to the
    // handler; the codec does not see them.
    void decode(PendingFrame& pending) {
        const Bytes& data = *pending.sample.data;
        const MediaTime pts = pending.sample.presentationTimeStamp;
        const MediaTime duration = pending.sample.duration;
        // Must come before the packet is sent, because the codec would act on a new size as soon
        // as it read the sets.
        if (!inBandParameterSetsKeepTheSize(data, *pending.sample.formatDescription, configured_)) {
            pending.handler(CodecError::decoderBadData, nullptr, pts, duration);
            return;
        }
        // av_new_packet adds the zeroed padding that libavcodec's readers need behind the data,
        // which the sample's own buffer need not have.
        if (av_new_packet(packet_.get(), static_cast<int>(data.size())) < 0) {
            pending.handler(CodecError::allocationFailed, nullptr, pts, duration);
            return;
        }
        std::memcpy(packet_->data, data.data(), data.size());
        // A running number instead of the sample's time, which may repeat or be invalid. It ties a
        // picture to the unit that produced it.
        packet_->pts = ++submitted_;
        const int sent = avcodec_send_packet(context_.get(), packet_.get());
        av_packet_unref(packet_.get());

        // Low delay and no frame threads: a unit's picture comes out right after it went in, or
        // not at all.
        std::optional<PixelBuffer> image;
        // Drains the decoder even after a match, so no picture is left for the next call. Pictures
        // carrying another number are dropped, and a rejected packet skips the loop.
        while (sent >= 0 && avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
            if (!image && frame_->pts == submitted_) {
                image = convert(*frame_);
            }
            av_frame_unref(frame_.get());
        }
        if (image) {
            // The handler gets a pointer to a local object, valid only until it returns.
            pending.handler(std::nullopt, &*image, pts, duration);
        } else {
            pending.handler(CodecError::decoderBadData, nullptr, pts, duration);
        }
    }

private:
    // Produces one NV12 buffer, luma first and chroma after it, both with the same stride. Nothing
    // is returned for a wrong size or a failed conversion.
    std::optional<PixelBuffer> convert(const AVFrame& frame) {
        const int width = frame.width;
        const int height = frame.height;
        // Whatever made the decoder change size, a picture of another size than the configured one is
        // not this stream's.
        if (width != configured_.width || height != configured_.height || width <= 0 || height <= 0) {
            return std::nullopt;
        }
        // Chroma needs a Cb and Cr byte for each two columns, rounded up, so an odd width needs
        // one byte more than luma. A width of 1366 gives a stride of 1408; with 768 rows chroma
        // starts at 1,081,344 and the whole buffer has 1,622,016 bytes.
        const std::size_t chromaRowBytes = (static_cast<std::size_t>(width) + 1) / 2 * 2;
        const std::size_t stride = (chromaRowBytes + rowAlignment - 1) / rowAlignment * rowAlignment;
        const std::size_t chromaOffset = stride * static_cast<std::size_t>(height);
        const std::size_t size = chromaOffset + stride * static_cast<std::size_t>((height + 1) / 2);
        auto bytes = pool_->take(size);
        // The bytes are const for those who receive the frame; until then this is the only
        // reference, so they can be written here.
        auto* out = const_cast<std::uint8_t*>(bytes.get());
        const auto format = static_cast<AVPixelFormat>(frame.format);
        // Both formats have the same plane layout and differ in value range only, so the samples
        // are copied unchanged.
        if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
            interleave(frame, out, stride, chromaOffset);
        } else if (!scale(frame, out, stride, chromaOffset)) {
            return std::nullopt;
        }
        return PixelBuffer(PixelFormat::nv12, width, height, {{0, stride}, {chromaOffset, stride}},
                           std::move(bytes), size);
    }

    // The stream's own 4:2:0 planes: luma rows copied, the chroma planes interleaved, in row bands.
    void interleave(const AVFrame& frame, std::uint8_t* out, std::size_t stride, std::size_t chromaOffset) {
        const auto width = static_cast<std::size_t>(frame.width);
        const auto chromaWidth = (width + 1) / 2;
        const auto chromaRows = static_cast<std::size_t>((frame.height + 1) / 2);
        const auto copyRows = [&](std::size_t begin, std::size_t end) {
            // A pair is one chroma row and its two luma rows, or one luma row at the end of an odd
            // height. Distinct pairs write distinct rows, so bands need no locking among
            // themselves.
            for (std::size_t pair = begin; pair < end; ++pair) {
                for (std::size_t y = pair * 2;
                     y < std::min(pair * 2 + 2, static_cast<std::size_t>(frame.height)); ++y) {
                    // Source and output strides differ in general, so rows are copied one by one
                    // and the source padding is left out.
                    std::memcpy(out + y * stride,
                                frame.data[0] + y * static_cast<std::size_t>(frame.linesize[0]), width);
                }
                const std::uint8_t* cb = frame.data[1] + pair * static_cast<std::size_t>(frame.linesize[1]);
                const std::uint8_t* cr = frame.data[2] + pair * static_cast<std::size_t>(frame.linesize[2]);
                std::uint8_t* uv = out + chromaOffset + pair * stride;
                for (std::size_t x = 0; x < chromaWidth; ++x) {
                    uv[2 * x] = cb[x];
                    uv[2 * x + 1] = cr[x];
                }
            }
        };
        bands_.run(chromaRows, copyRows);
    }

    bool scale(const AVFrame& frame, std::uint8_t* out, std::size_t stride, std::size_t chromaOffset) {
        // sws_getCachedContext returns the old context when the parameters match and otherwise
        // frees it and makes another. Ownership is therefore released into the call and taken back
        // from its result; keeping the old pointer would free it twice.
        scaler_.reset(sws_getCachedContext(
            scaler_.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
            frame.width, frame.height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr));
        if (!scaler_) {
            return false;
        }
        std::uint8_t* planes[4] = {out, out + chromaOffset, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(stride), static_cast<int>(stride), 0, 0};
        // sws_scale returns the number of rows written, so fewer than the full height counts as
        // failure.
        return sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) ==
               frame.height;
    }

    CodecContext context_;
    H264ParameterSets configured_;
    Packet packet_;
    Frame frame_;
    Scaler scaler_;
    std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
    ParallelBands bands_;
    std::int64_t submitted_ = 0;
};

// Shared by a session and its worker, which may outlive the session.
struct SessionState {
    std::mutex lock; // guards everything below; never held while decoding or calling a handler
    // wake tells the worker about a new sample or an invalidation; idle tells waiters that the
    // worker has finished a batch.
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<PendingFrame> queue;
    // True while the worker holds samples that have already left the queue.
    bool busy = false;
    bool invalidated = false;
};

// Takes the state by value, so it stays alive even when the thread was detached and the session is
// gone.
void runWorker(std::shared_ptr<SessionState> state, std::unique_ptr<FrameDecoder> decoder) {
    for (;;) {
        std::deque<PendingFrame> batch;
        bool stopping = false;
        {
            std::unique_lock guard(state->lock);
            // The predicate is checked before sleeping, so a notification sent before the worker
            // got here is not lost.
            state->wake.wait(guard, [&] { return state->invalidated || !state->queue.empty(); });
            stopping = state->invalidated;
            if (stopping) {
                // Takes the whole queue at once. It is complete, because decodeFrame adds nothing
                // once invalidated is set.
                batch.swap(state->queue);
            } else {
                // One sample at a time, so an invalidation takes effect right after the frame in
                // hand.
                batch.push_back(std::move(state->queue.front()));
                state->queue.pop_front();
            }
            // Set under the same lock that emptied the queue; otherwise a waiter could see an
            // empty queue and an idle worker while a frame is still being decoded.
            state->busy = true;
        }
        for (PendingFrame& pending : batch) {
            if (stopping) {
                pending.handler(CodecError::invalidSession, nullptr, pending.sample.presentationTimeStamp,
                                pending.sample.duration);
            } else {
                decoder->decode(pending);
            }
        }
        // Samples and handlers are destroyed before busy is cleared, so whatever they hold is
        // released before a waiter continues.
        batch.clear();
        {
            std::lock_guard guard(state->lock);
            state->busy = false;
        }
        state->idle.notify_all();
        if (stopping) {
            return;
        }
    }
}

class LibavcodecDecompressionSession final : public DecompressionSession {
public:
    // state_ is declared before worker_ and so is initialised first, which the thread needs
    // because it is started with a copy of it.
    explicit LibavcodecDecompressionSession(std::unique_ptr<FrameDecoder> decoder)
        : state_(std::make_shared<SessionState>())
        , worker_(runWorker, state_, std::move(decoder)) {}

    // Releasing waits for the worker: it finishes the frame in hand, answers the queued ones with
    // invalidSession and ends, so no handler runs after the release and neither the codec nor the
    // shared state outlives the session (a detached worker still held them when the process exited).
    // Released from one of its own handlers, the session cannot wait for itself; the worker then ends
    // as soon as that handler returns.
    ~LibavcodecDecompressionSession() override {
        invalidate();
        if (worker_.get_id() == std::this_thread::get_id()) {
            // Destroying a thread object that is still joinable would terminate the process.
            worker_.detach();
        } else {
            worker_.join();
        }
    }

    // An empty result means the sample was queued, not that it decoded; decoding errors reach the
    // handler. When an error is returned here, the handler is not called.
    std::optional<CodecError> decodeFrame(const CompressedSample& sample, DecodeOutputHandler handler) override {
        if (!handler || !sample.data) {
            return CodecError::parameter;
        }
        {
            // The test and the push share one lock, so no sample can slip in after the worker's
            // final sweep and stay unanswered.
            std::lock_guard guard(state_->lock);
            if (state_->invalidated) {
                return CodecError::invalidSession;
            }
            state_->queue.push_back({sample, std::move(handler)});
        }
        state_->wake.notify_one();
        return std::nullopt;
    }

    void waitForAsynchronousFrames() override {
        // The worker cannot wait for itself; a handler asking is told everything before it is out.
        if (worker_.get_id() == std::this_thread::get_id()) {
            return;
        }
        std::unique_lock guard(state_->lock);
        // Both conditions are needed, since the last sample leaves the queue before it is decoded.
        // Samples queued by other threads meanwhile prolong the wait.
        state_->idle.wait(guard, [&] { return state_->queue.empty() && !state_->busy; });
    }

    // Returns without waiting: the queued samples are answered later, on the worker thread.
    // Further calls do nothing.
    void invalidate() override {
        {
            std::lock_guard guard(state_->lock);
            if (state_->invalidated) {
                return;
            }
            state_->invalidated = true;
        }
        state_->wake.notify_one();
    }

    // One property is known, and its value is false because this backend decodes on the CPU.
    PropertyRead copyProperty(DecompressionProperty key) override {
        {
            std::lock_guard guard(state_->lock);
            if (state_->invalidated) {
                return {CodecError::invalidSession, std::nullopt};
            }
        }
        if (key == DecompressionProperty::usingHardwareAcceleratedVideoDecoder) {
            return {std::nullopt, false};
        }
        return {CodecError::propertyNotSupported, std::nullopt};
    }

private:
    std::shared_ptr<SessionState> state_;
    std::thread worker_;
};

} // namespace

LibavcodecDecoderBackend::LibavcodecDecoderBackend(LibavcodecSettings settings)
    : settings_(settings) {}

DecoderBackend::SessionCreation
LibavcodecDecoderBackend::createSession(std::shared_ptr<const FormatDescription> formatDescription,
                                        const std::optional<DecoderSpecification>& specification,
                                        const DestinationImageAttributes& attributes) {
    // Order matters: the pointer is tested before the sets are counted, and the count before the
    // first set is measured.
    if (!formatDescription || formatDescription->parameterSets.size() < 2 ||
        formatDescription->parameterSets[0].size() < 4 || attributes.pixelFormat != PixelFormat::nv12) {
        return {CodecError::parameter, nullptr};
    }
    const std::optional<H264ParameterSets> configured =
        H264ParameterSets::parse(formatDescription->parameterSets[0], formatDescription->parameterSets[1]);
    if (!configured) {
        return {CodecError::parameter, nullptr};
    }
    if (specification && specification->requireHardwareAcceleratedVideoDecoder.value_or(false)) {
        return {CodecError::noDecoder, nullptr};
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        return {CodecError::noDecoder, nullptr};
    }
    // Owned from here on, so each early return below frees the context together with its
    // extradata.
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context) {
        return {CodecError::allocationFailed, nullptr};
    }
    const Bytes record = decoderConfigurationRecord(*formatDescription);
    // The context frees this buffer itself, so it has to come from libavutil's allocator. The
    // zeroed padding is required by libavcodec, and it is not counted in extradata_size.
    context->extradata = static_cast<std::uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata == nullptr) {
        return {CodecError::allocationFailed, nullptr};
    }
    std::memcpy(context->extradata, record.data(), record.size());
    context->extradata_size = static_cast<int>(record.size());
    // decode() relies on this and on slice threading: with frame threads a picture would come out
    // some units after its own and be dropped there. Like the extradata, these settings must be in
    // place before avcodec_open2.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = settings_.threads;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return {CodecError::noDecoder, nullptr};
    }
    // The same thread count serves the codec's slices and the row bands of the NV12 copy.
    auto decoder = std::make_unique<FrameDecoder>(std::move(context), *configured, settings_.threads);
    if (!decoder->ready()) {
        return {CodecError::allocationFailed, nullptr};
    }
    return {std::nullopt, std::make_shared<LibavcodecDecompressionSession>(std::move(decoder))};
}

} // namespace orvant
