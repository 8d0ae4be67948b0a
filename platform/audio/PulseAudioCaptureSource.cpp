/*
 * Records what the desktop plays through PulseAudio and hands it on as timed float buffers.
 * start() connects a context, then a record stream on the default monitor, and waits for each to
 * become ready; any failure undoes the earlier steps and returns null. From then on PulseAudio's
 * mainloop thread calls readFragments(), which copies each fragment and passes it to the delegate
 * on the caller's queue. The returned stream owns the PulseAudio objects and the Recording that
 * the callbacks use, and takes them down in stop(). Calls into PulseAudio from other threads are
 * made with the mainloop lock held.
 */
#include "platform/audio/PulseAudioCaptureSource.h"

#include "platform/log/Logger.h"

#include <cstring>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace orvant::audio {
namespace {

constexpr Logger logger("local.orvant.platform", "Audio");

constexpr std::uint32_t sampleRate = 48000;
constexpr std::uint8_t channels = 2;
constexpr std::uint32_t fragmentMilliseconds = 10;
// The monitor source of whatever sink is the default at the time.
constexpr const char* defaultMonitor = "@DEFAULT_MONITOR@";

// The flag is shared by the whole process, so only the first reason is ever logged, however often
// a start is tried.
void logUnreachableOnce(const std::string& reason) {
    static std::once_flag once;
    std::call_once(once,
                   [&reason] { logger.info("no audio capture: PulseAudio is not reachable ({})", reason); });
}

// What the mainloop thread's callbacks read: set before the callbacks are installed, then constant.
struct Recording {
    // stop() sets this back to null once the thread is gone, which marks the recording as
    // finished.
    pa_threaded_mainloop* mainloop = nullptr;
    runtime::SerialQueue queue;
    std::weak_ptr<AudioCaptureDelegate> delegate;
    // Not owned. It is read for each fragment, so the clock must outlive the recording.
    runtime::Clock* clock = nullptr;
};

double seconds(runtime::Clock::TimePoint time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// Wakes the wait in awaitState(), which then reads the new state itself. The 0 means that the
// mainloop thread does not pause for the waiter to acknowledge.
void signalMainloop(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<Recording*>(userdata)->mainloop, 0);
}

void signalStream(pa_stream*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<Recording*>(userdata)->mainloop, 0);
}

// Once recording: a server that goes away ends the audio, and the video goes on.
void reportStreamEnd(pa_stream* stream, void*) {
    // stop() removes this callback before it disconnects, so an intended end is not logged as an
    // error.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        logger.error("audio capture ended: {}", pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
    }
}

// On the mainloop thread: every fragment read goes to the queue as one buffer, timed from its end.
void readFragments(pa_stream* stream, std::size_t, void* userdata) {
    auto& recording = *static_cast<Recording*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Zero bytes means that nothing is buffered, and such a peek must not be followed by a drop. A
    // null pointer with a byte count is a hole, which does have to be dropped like a real
    // fragment.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole (no data) is dropped like silence that never came.
        if (data != nullptr) {
            // A frame is one sample for each channel, 4 × 2 = 8 bytes, so a fragment of 3840 bytes
            // holds 480 frames. Only whole frames are copied.
            const std::size_t frames = bytes / (sizeof(float) * channels);
            AudioSampleBuffer buffer;
            buffer.sampleRate = sampleRate;
            buffer.channelsPerFrame = channels;
            buffer.frameCount = frames;
            buffer.buffers.emplace_back(frames * channels);
            std::memcpy(buffer.buffers[0].data(), data, frames * channels * sizeof(float));
            // The last frame is taken as heard now, so the first lies one buffer length back: for
            // 480 frames, 480 / 48000 = 0.01 s before now.
            buffer.presentationTimeSeconds =
                seconds(recording.clock->now()) - static_cast<double>(frames) / sampleRate;
            // The queued task carries its own weak reference and its own samples, so it needs
            // nothing from the Recording when it runs. If the delegate is gone by then, the buffer
            // is discarded.
            std::weak_ptr<AudioCaptureDelegate> delegate = recording.delegate;
            recording.queue.async([delegate, buffer = std::move(buffer)]() mutable {
                if (const auto receiver = delegate.lock()) {
                    receiver->audioCaptureDidOutput(std::move(buffer));
                }
            });
        }
        // Moves the stream on to the next fragment. The memory behind `data` is valid only until
        // this call, which is why the samples are copied first.
        pa_stream_drop(stream);
    }
}

class PulseAudioCaptureStream final : public AudioCaptureStream {
public:
    PulseAudioCaptureStream(std::unique_ptr<Recording> recording, pa_context* context, pa_stream* stream)
        : recording_(std::move(recording))
        , context_(context)
        , stream_(stream) {}

    ~PulseAudioCaptureStream() override { stop(); }

    void stop() override {
        std::lock_guard guard(lock_);
        if (recording_->mainloop == nullptr) {
            return;
        }
        // The callbacks are removed before disconnecting, so the teardown triggers none of them,
        // and the stream goes before the context it belongs to. The lock must be released before
        // the mainloop is stopped: stopping waits for the thread to end, and the thread needs the
        // lock to get there. For the same reason this must not run on the mainloop thread.
        pa_threaded_mainloop* mainloop = recording_->mainloop;
        pa_threaded_mainloop_lock(mainloop);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        // Later calls, including the destructor's, see null and return without freeing anything
        // twice.
        recording_->mainloop = nullptr;
    }

private:
    std::mutex lock_; // makes stop() once
    std::unique_ptr<Recording> recording_;
    pa_context* context_;
    pa_stream* stream_;
};

// Waits, with the mainloop locked, until `ready` or `failed` says so.
template <class State>
bool awaitState(pa_threaded_mainloop* mainloop, State (*read)(const void*), const void* object, State ready,
                bool (*failed)(State)) {
    for (;;) {
        // The state is read before the first wait, so a change signalled earlier is not missed.
        // Waiting gives up the lock, lets the mainloop thread make progress, and takes the lock
        // again before the next reading.
        const State state = read(object);
        if (state == ready) {
            return true;
        }
        if (failed(state)) {
            return false;
        }
        pa_threaded_mainloop_wait(mainloop);
    }
}

// Gives the getter the `const void*` form that lets awaitState() serve both contexts and streams.
pa_context_state_t contextState(const void* context) {
    return pa_context_get_state(static_cast<pa_context*>(const_cast<void*>(context)));
}
bool contextFailed(pa_context_state_t state) {
    // An unconnected context does not count as good either, so waiting makes sense only after the
    // connect call.
    return !PA_CONTEXT_IS_GOOD(state);
}
pa_stream_state_t streamState(const void* stream) {
    return pa_stream_get_state(static_cast<pa_stream*>(const_cast<void*>(stream)));
}
bool streamFailed(pa_stream_state_t state) {
    return !PA_STREAM_IS_GOOD(state);
}

} // namespace

PulseAudioCaptureSource::PulseAudioCaptureSource(std::string server)
    : server_(std::move(server)) {}

std::unique_ptr<AudioCaptureStream>
PulseAudioCaptureSource::start(runtime::SerialQueue queue, std::weak_ptr<AudioCaptureDelegate> delegate,
                               runtime::Clock& clock) {
    auto recording =
        std::make_unique<Recording>(Recording{nullptr, std::move(queue), std::move(delegate), &clock});
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    if (mainloop == nullptr) {
        logUnreachableOnce("no mainloop");
        return nullptr;
    }
    recording->mainloop = mainloop;
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Orvant");
    pa_stream* stream = nullptr;
    std::string failure;
    // Held from here until start() returns, except inside the waits, and release() relies on it
    // being held.
    pa_threaded_mainloop_lock(mainloop);
    // Undoes whatever exists so far. It captures by reference, so it sees the stream as soon as
    // one is created and skips it while it is still null. The order is the same as in stop(), with
    // the unlock before the thread is stopped.
    const auto release = [&] {
        if (stream != nullptr) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
    };
    if (context == nullptr) {
        release();
        logUnreachableOnce("no context");
        return nullptr;
    }
    pa_context_set_state_callback(context, signalMainloop, recording.get());
    // An empty server name becomes null, which lets PulseAudio choose its default server. The flag
    // keeps the library from launching a server when none is running. The three steps run in
    // order, and the first to fail ends the chain.
    if (pa_context_connect(context, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop) < 0 ||
        !awaitState(mainloop, contextState, context, PA_CONTEXT_READY, contextFailed)) {
        // Copied into a string before release() gives up the context that holds the error code.
        failure = pa_strerror(pa_context_errno(context));
        release();
        logUnreachableOnce(failure);
        return nullptr;
    }
    // readFragments() works out frames from this fixed format, so the two must agree; the server
    // converts from whatever the sink uses.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sampleRate, channels};
    stream = pa_stream_new(context, "Orvant screen audio", &spec, nullptr);
    if (stream == nullptr) {
        failure = pa_strerror(pa_context_errno(context));
        release();
        logger.error("no audio capture: the record stream was refused ({})", failure);
        return nullptr;
    }
    pa_stream_set_state_callback(stream, signalStream, recording.get());
    pa_stream_set_read_callback(stream, readFragments, recording.get());
    pa_buffer_attr attributes;
    // All bits set is PulseAudio's value for "let the server choose". Only the fragment size is
    // then given: 10 ms is 480 frames of 8 bytes, or 3840 bytes.
    std::memset(&attributes, 0xff, sizeof attributes);
    attributes.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentMilliseconds * PA_USEC_PER_MSEC, &spec));
    if (pa_stream_connect_record(stream, defaultMonitor, &attributes, PA_STREAM_ADJUST_LATENCY) < 0 ||
        !awaitState(mainloop, streamState, stream, PA_STREAM_READY, streamFailed)) {
        failure = pa_strerror(pa_context_errno(context));
        release();
        logger.error("no audio capture: recording the default output failed ({})", failure);
        return nullptr;
    }
    // The waiting is over, so state changes now mean that the recording ended. The swap happens
    // under the lock, so no change can slip in between the two callbacks.
    pa_stream_set_state_callback(stream, reportStreamEnd, nullptr);
    pa_threaded_mainloop_unlock(mainloop);
    // Moving the unique_ptr leaves the Recording at the same address, so the pointer given to the
    // read callback stays valid.
    return std::make_unique<PulseAudioCaptureStream>(std::move(recording), context, stream);
}

std::shared_ptr<AudioCaptureSource> AudioCaptureSource::system() {
    // Built on first use and shared by all callers; each start() still opens a connection of its
    // own.
    static const auto source = std::make_shared<PulseAudioCaptureSource>();
    return source;
}

} // namespace orvant::audio
