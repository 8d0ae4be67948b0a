/*
 * Runs the host's half of a media connection against a real viewer end over loopback TLS, from the
 * bind that opens it to the packets of a running stream. MediaPair supplies the two ends, and
 * Emitting puts an emitter and a fake capture on the host's end. Tests push capture results in on
 * the host side and check types, sequence numbers and payloads on the viewer side. Asynchronous
 * calls go through run, so each finishes, or throws, before the test's next step. The last tests
 * drive a whole streaming session, first with x264 encoding and libavcodec decoding, then with a
 * capture that reports a failure.
 */
#include "platform/codec/LibavcodecDecoderBackend.h"
#include "platform/codec/X264EncoderBackend.h"
#include "protocol/H264MediaConfiguration.h"
#include "protocol/MediaBindValidationError.h"
#include "server-core/capture/GuardedHandler.h"
#include "server-core/native/EncodedMediaEmitter.h"
#include "server-core/native/ServerMediaBindAcceptor.h"
#include "server-core/native/ServerStreamingError.h"
#include "server-core/native/ServerStreamingSession.h"
#include "server-core/tests/NativeServerFixtures.h"
#include "video/H264Decoder.h"
#include "video/H264Encoder.h"
#include "video/H264MediaBridge.h"
#include "video/H264MediaBridgeError.h"
#include "video/VideoEncoderError.h"

namespace orvant::testing {
namespace {

// Both default sizes are whole numbers of 16-pixel H.264 macroblocks: 320 is 20 of them and 208 is
// 13.
SessionOffer offer(std::uint32_t width = 320, std::uint32_t height = 208) {
    return SessionOffer(width, height, width, height, 1, 30, VideoCodec::h264, 2'000);
}

// Both ends of one media connection on loopback TLS.
struct MediaPair {
    // The order matters: the port exists once the listener is ready, and the listener has a
    // connection to hand over only after the viewer has dialled that port.
    MediaPair() {
        listener = readyListener<MediaCase>();
        viewer = Viewer::mediaCandidate(*listener->port());
        host = nextConnection<MediaCase>(*listener);
    }
    // Both ends are done reading when the test ends.
    ~MediaPair() {
        // Both ends are cancelled before either stream is drained, because drain reads until its
        // stream ends and a live connection would keep it waiting. The error each stream ends with
        // is collected and ignored.
        viewer->cancel();
        host->cancel();
        std::exception_ptr end;
        drain(viewer->packets(), end);
        drain(host->packets(), end);
    }
    // The wait is bounded, so a packet that never comes gives an empty result for the test to
    // check instead of a hang.
    std::optional<MediaPacket> fromHost() { return nextWithin(*viewer->packets(), 20s); }

    std::shared_ptr<MediaListener> listener;
    std::shared_ptr<MediaConnection> viewer;
    std::shared_ptr<MediaConnection> host;
};

// Runs the host's side of the bind to its end. A refusal leaves as the acceptor's own exception,
// which the refusal test catches and inspects. The lambda holds its own reference to the
// connection while the work runs.
void accept(MediaPair& pair, const MediaSessionBinding& expected) {
    auto host = pair.host;
    run<void>([host, expected](std::stop_token token) {
        return ServerMediaBindAcceptor::accept(host, expected, token);
    });
}

// A 16-byte session ID and a 32-byte token. The two are filled with different bytes, so mixing
// them up would show, and a test can spoil one while keeping the other.
const MediaSessionBinding binding(Bytes(16, 0x11), Bytes(32, 0x22));

TEST(ServerMediaBindAcceptor, TheRightBindIsAnsweredAndLiftsThePreLoginCap) {
    MediaPair pair;
    // The bind is sent before the host starts to accept, and waits in the host's packet stream
    // until accept reads it.
    Viewer::sendBind(*pair.viewer, binding);
    accept(pair, binding);
    auto reply = pair.fromHost();
    ASSERT_TRUE(reply);
    // The packet is compared whole: an acceptance has no payload, and its numeric fields are all
    // zero.
    EXPECT_EQ(*reply, MediaPacket(MediaPacketType::bindAccepted, {}, 0, 0, 0, 0, {}));
    // Twice the limit that holds before login, so its arrival in one piece shows that accept
    // raised the cap on the host's end.
    MediaPacket large = MediaCase::sized(1, 2 * MediaConnection::preLoginByteLimit);
    run<void>([viewer = pair.viewer, large](std::stop_token) { return viewer->send(large); });
    auto received = nextWithin(*pair.host->packets(), 20s);
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, large);
}

TEST(ServerMediaBindAcceptor, AnythingElseIsRefusedWithoutAReply) {
    struct Case {
        const char* name;
        std::function<void(MediaConnection&)> viewerDoes;
        std::function<bool(std::exception_ptr)> expected;
    };
    // Makes a check for one error case. An exception_ptr can be examined only by rethrowing it,
    // and an error of another type counts as a mismatch instead of escaping from the test.
    auto streamingError = [](ServerStreamingError::Case wanted) {
        return [wanted](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const ServerStreamingError& e) {
                return e.errorCase() == wanted;
            } catch (...) {
                return false;
            }
        };
    };
    // The same check for errors of the bind's validation, which are a separate type from the
    // streaming errors.
    auto validation = [](MediaBindValidationError::Case wanted) {
        return [wanted](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const MediaBindValidationError& e) {
                return e.errorCase() == wanted;
            } catch (...) {
                return false;
            }
        };
    };
    // The three refusals differ in kind: no packet at all, a proper bind with wrong contents, and
    // a packet that is no bind. Each must give its own error, so a test that merely saw a throw
    // would prove too little.
    const Case cases[] = {
        {"closes first", [](MediaConnection& viewer) { viewer.cancel(); },
         streamingError(ServerStreamingError::Case::mediaEndedBeforeBind)},
        {"wrong token",
         [](MediaConnection& viewer) {
             // The session ID is the right one and only the token differs, so the rejection must
             // come from the token.
             Viewer::sendBind(viewer, MediaSessionBinding(binding.sessionID(), Bytes(32, 0x23)));
         },
         validation(MediaBindValidationError::Case::rejected)},
        {"not a bind",
         [](MediaConnection& viewer) {
             MediaPacket unit = mediaElement(1);
             run<void>([&viewer, unit](std::stop_token) { return viewer.send(unit); });
         },
         validation(MediaBindValidationError::Case::malformedPacket)},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh pair, since the one before it ends with its connection
        // cancelled.
        MediaPair pair;
        c.viewerDoes(*pair.viewer);
        std::exception_ptr error;
        try {
            accept(pair, binding);
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << c.name;
        EXPECT_TRUE(c.expected(error)) << c.name;
        // Cancelling the host's end finishes the viewer's stream, so drain can return. An empty
        // result then proves that no reply had been sent before the refusal.
        pair.host->cancel();
        std::exception_ptr end;
        EXPECT_TRUE(drain(pair.viewer->packets(), end).empty()) << c.name;
    }
}

// The emitter over a real media connection, the capture's key-frame requests counted.
struct Emitting {
    // The emitter is built from pair.host and its callback uses capture, so both are declared
    // before it. That order also keeps them alive until the emitter is gone. The callback holds
    // this, so the object must stay where it was made.
    Emitting(SessionOffer sessionOffer = offer())
        : emitter(pair.host, LowLatencyMediaSender::create(pair.host, 1), 1, sessionOffer,
                  [this] { capture.requestKeyFrame(false); }) {}
    // A packet a test leaves on the wire is given up before the test ends: the cancelled connection fails
    // the send and the sender's drain ends.
    ~Emitting() {
        pair.host->cancel();
        auto sender = emitter.sender();
        // finish may throw the error of the send that was just cancelled. It is swallowed here
        // because an exception leaving a destructor would terminate the whole test program.
        try {
            run<void>([sender](std::stop_token) { return sender->finish(); });
        } catch (const std::exception&) {
        }
    }

    // Returns once the emitter has dealt with the result, so successive calls reach it in order
    // and whatever it throws comes out at the call.
    void consume(CaptureResult result) {
        auto* target = &emitter;
        run<void>([target, result](std::stop_token) { return target->consume(result); });
    }

    MediaPair pair;
    FakeCapturePipeline capture;
    EncodedMediaEmitter emitter;
};

TEST(EncodedMediaEmitter, TheConfigurationGoesFirstThenTheUnitsInOrder) {
    Emitting emitting;
    // A delta unit without a configuration cannot open a stream. Nothing is sent for it, which is
    // why the configuration below still gets sequence 0, and the capture is asked for a key frame
    // instead.
    emitting.consume(accessUnit(1, false, false));
    EXPECT_EQ(emitting.capture.keyFrameRequests(), std::vector<bool>{false});
    emitting.consume(accessUnit(2, true, true));
    emitting.consume(accessUnit(3, false, false));

    auto configuration = emitting.pair.fromHost();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->type(), MediaPacketType::codecConfiguration);
    EXPECT_EQ(configuration->sequence(), 0u);
    EXPECT_EQ(configuration->streamID(), 1u);
    const H264MediaConfiguration decoded = H264MediaConfiguration::decode(configuration->payload());
    EXPECT_EQ(decoded.pixelWidth(), 320u);
    EXPECT_EQ(decoded.pixelHeight(), 208u);
    EXPECT_EQ(codecConfiguration(decoded).sequenceParameterSet, codecConfiguration().sequenceParameterSet);
    // The configuration took sequence 0, so unit 2 travels as sequence 1 and unit 3 as sequence 2.
    // The unit's number is the last payload byte, hence sequence + 1, and only unit 2 was a key
    // frame.
    for (std::uint32_t sequence : {1u, 2u}) {
        auto unit = emitting.pair.fromHost();
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->sequence(), sequence);
        EXPECT_EQ(unit->payload().back(), sequence + 1);
        EXPECT_EQ(unit->flags().contains(MediaPacketFlags::keyFrame), sequence == 1);
    }
    // Still the single request made for unit 1: the key frame that followed satisfied it.
    EXPECT_EQ(emitting.capture.keyFrameRequests().size(), 1u);
}

TEST(EncodedMediaEmitter, AConfigurationTheWireCannotCarryStopsTheStream) {
    // One value above and one value below what an unsigned byte can hold.
    for (std::int32_t length : {256, -1}) {
        Emitting emitting;
        EncodedAccessUnit unit = accessUnit(1, true, true);
        unit.codecConfiguration->nalUnitHeaderLength = length;
        EXPECT_THROW(emitting.consume(unit), H264MediaBridgeError) << length;
        // The same unit is consumed again to compare the error's contents, which EXPECT_THROW does
        // not look at: the error must name the offending length.
        try {
            emitting.consume(unit);
        } catch (const H264MediaBridgeError& error) {
            EXPECT_EQ(error, H264MediaBridgeError::invalidNALHeaderLength(length));
        }
    }
}

TEST(CaptureResult, AFrameTheEncoderDroppedIsNoResultAndOtherFailuresAre) {
    // Flattens a result to one string so that the table can compare three kinds of outcome alike.
    // For accessUnit(7, ...) the last byte is 7, which gives "unit 7".
    const auto shape = [](const std::optional<CaptureResult>& result) -> std::string {
        if (!result)
            return "none";
        if (const auto* failure = std::get_if<CaptureFailure>(&*result))
            return failure->description();
        return "unit " + std::to_string(std::get<EncodedAccessUnit>(*result).bytes.back());
    };
    struct Case {
        EncoderOutput output;
        const char* expected;
    };
    // A dropped frame yields no result, so nothing downstream hears of it. The two other errors
    // become a CaptureFailure, which makes the emitter throw and so ends the stream.
    const Case cases[] = {
        {accessUnit(7, true, true), "unit 7"},
        {VideoEncoderError::frameDropped(), "none"},
        {VideoEncoderError::encodeFailed(CodecError::parameter), "VTCompressionSessionEncodeFrame failed: -12902"},
        {VideoEncoderError::malformedOutput(), "x264 returned a malformed access unit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(captureResultOf(c.output)), c.expected);
}

TEST(EncodedMediaEmitter, AFailureStopsTheStream) {
    Emitting emitting;
    emitting.consume(accessUnit(1, true, true));
    try {
        emitting.consume(CaptureFailure{VideoEncoderError::encodeFailed(CodecError::parameter)});
        // Reached only if consume returned normally; without it a missing exception would let the
        // test pass.
        ADD_FAILURE() << "an encoder failure did not stop the stream";
    } catch (const ServerStreamingError& error) {
        EXPECT_EQ(error,
                  ServerStreamingError::encoderFailed("VTCompressionSessionEncodeFrame failed: -12902"));
    }
    // What was sent before the failure still arrives: the configuration as sequence 0 and the key
    // unit as sequence 1.
    EXPECT_EQ(emitting.pair.fromHost()->sequence(), 0u);
    EXPECT_EQ(emitting.pair.fromHost()->sequence(), 1u);
}

// A viewer that reads nothing: the big key frame sits on the wire, the next delta waits, and the one after
// it finds the buffer full, so the sender wants a key frame, which the emitter asks the capture for.
TEST(EncodedMediaEmitter, ASenderThatDroppedDataGetsAKeyFrameRequest) {
    Emitting emitting;
    EncodedAccessUnit key = accessUnit(1, true, true);
    // The largest payload a packet may carry, so that its send stays unfinished while the next two
    // units are consumed.
    key.bytes = Bytes(MediaPacket::maximumPayloadBytes, 0);
    emitting.consume(key);
    emitting.consume(accessUnit(2, false, false));
    EXPECT_TRUE(emitting.capture.keyFrameRequests().empty());
    // A full buffer is no error: consume returns as usual, and the loss shows only as a key-frame
    // request.
    emitting.consume(accessUnit(3, false, false));
    EXPECT_EQ(emitting.capture.keyFrameRequests(), std::vector<bool>{false});
}

// Real frames through x264, whose backend here reports every third frame dropped as a loaded encoder
// does: the stream carries on, and every other unit reaches the viewer and decodes.
class DroppingSession final : public CompressionSession {
public:
    explicit DroppingSession(std::shared_ptr<CompressionSession> inner)
        : inner_(std::move(inner)) {}
    std::optional<CodecError> encodeFrame(const PixelBuffer& image, MediaTime time, MediaTime duration,
                                          const std::optional<EncodeFrameOptions>& options,
                                          EncodeOutputHandler handler) override {
        // The counter is raised before the test, so frames 3, 6, 9 and so on are dropped. The
        // handler still gets its call, with neither an error nor any output, and the returned
        // nullopt says that submitting the frame worked. The inner session never sees that frame,
        // so its next delta refers to a frame the viewer did receive.
        if (++frames_ % 3 == 0) {
            handler(std::nullopt, nullptr);
            return std::nullopt;
        }
        return inner_->encodeFrame(image, time, duration, options, std::move(handler));
    }
    std::optional<CodecError> setRate(const EncoderRate& rate) override { return inner_->setRate(rate); }
    std::optional<Report> report() override { return inner_->report(); }
    void completeFrames() override { inner_->completeFrames(); }
    void invalidate() override { inner_->invalidate(); }

private:
    std::shared_ptr<CompressionSession> inner_;
    std::atomic<int> frames_ = 0;
};

class DroppingBackend final : public EncoderBackend {
public:
    std::optional<std::vector<EncoderListEntry>> encoderList() override { return inner_.encoderList(); }
    SessionCreation createSession(const EncoderSettings& settings, std::string_view codecType,
                                  const std::optional<EncoderSpecification>& specification) override {
        SessionCreation created = inner_.createSession(settings, codecType, specification);
        // A creation that failed has no session to wrap and goes back unchanged, error and all.
        if (created.session)
            created.session = std::make_shared<DroppingSession>(created.session);
        return created;
    }

private:
    X264EncoderBackend inner_{X264Settings{"ultrafast", 2, 2, 3}};
};

// A capture whose frames the test makes and encodes one at a time, its encoder's output handed on as
// the pipeline does.
class EncoderCapture final : public CapturePipeline {
public:
    // Forward shares the guarded handler, not the handler inside it, so the encoder can be built
    // before anyone has called setOnResult, and a handler set later still receives the output.
    EncoderCapture() {
        encoder_ = std::make_unique<H264Encoder>(320, 200, 30, 800'000, std::nullopt, Forward{onResult_},
                                                 std::make_shared<DroppingBackend>());
    }
    boost::asio::awaitable<void> start() override { co_return; }
    boost::asio::awaitable<void> stop() override {
        stopSync();
        co_return;
    }
    void stopSync() override { encoder_->invalidate(); }
    bool isAlive() const override { return true; }
    // The request is only noted here and takes effect at the next encode. The argument makes no
    // difference, and a loss is treated in the same way.
    void requestKeyFrame(bool) override { keyFrameWanted_ = true; }
    void keyFrameAfterLoss() override { keyFrameWanted_ = true; }
    void markPointerActivity() override {}
    void setShowServerCursor(bool) override {}
    void setOnResult(ResultHandler handler) override { onResult_->set(std::move(handler)); }
    void setOnAudioChunk(AudioChunkHandler) override {}

    // Draws a grey pattern that moves with the frame number, so successive frames differ. The four
    // bytes of a pixel share one value, (pixel + 5 * index) % 251: in frame 1, pixel 0 is 5 and
    // pixel 250 is 255 % 251 = 4.
    void encode(int index) {
        std::vector<std::uint8_t> pixels(320 * 200 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>((i / 4 + static_cast<std::size_t>(index) * 5) % 251);
        // exchange takes the request and clears it in one step, so one request makes one key
        // frame. The flag starts out true, which makes the first frame a key frame.
        encoder_->encode(PixelBuffer::bgra(320, 200, std::move(pixels)), MediaTime::make(index, 30),
                         keyFrameWanted_.exchange(false), true, std::nullopt);
    }

private:
    struct Forward {
        std::shared_ptr<GuardedHandler<CaptureResult>> results;
        void operator()(EncoderOutput output) const {
            // A dropped frame converts to an empty result, and the session's handler is then not
            // called at all.
            if (std::optional<CaptureResult> result = captureResultOf(std::move(output)))
                results->call(*result);
        }
    };

    std::shared_ptr<GuardedHandler<CaptureResult>> onResult_ = std::make_shared<GuardedHandler<CaptureResult>>();
    std::unique_ptr<H264Encoder> encoder_;
    std::atomic<bool> keyFrameWanted_ = true;
};

TEST(ServerStreamingSession, FramesTheEncoderDropsUnderLoadLeaveTheStreamRunning) {
    MediaPair pair;
    auto capture = std::make_shared<EncoderCapture>();
    std::atomic<int> failures = 0;
    auto streaming = ServerStreamingSession::create(capture, pair.host, offer(320, 208), 1,
                                                    [&failures](std::exception_ptr) { ++failures; });
    run<void>([streaming](std::stop_token) { return streaming->start(); });

    std::mutex lock;
    std::condition_variable changed;
    int decoded = 0;
    // Declared after the lock, the condition and the count, because its callback uses all three by
    // reference and it must be destroyed before them.
    std::unique_ptr<H264Decoder> decoder;
    std::uint32_t nextSequence = 0;
    for (int frame = 1; frame <= 12; ++frame) {
        capture->encode(frame);
        // The backend drops exactly these frames, so no packet will come and waiting for one would
        // fail.
        if (frame % 3 == 0)
            continue;
        auto packet = pair.fromHost();
        ASSERT_TRUE(packet) << "frame " << frame;
        // The configuration comes ahead of the first unit and the decoder is built from it. The
        // unit of the same frame follows as the next packet and is fetched here.
        if (packet->type() == MediaPacketType::codecConfiguration) {
            EXPECT_EQ(packet->sequence(), nextSequence++);
            decoder = std::make_unique<H264Decoder>(
                codecConfiguration(H264MediaConfiguration::decode(packet->payload())),
                H264DecoderAccelerationPolicy::softwareOnly,
                [&](DecoderOutput output) {
                    std::lock_guard guard(lock);
                    if (std::holds_alternative<DecodedVideoFrame>(output))
                        ++decoded;
                    changed.notify_all();
                },
                std::make_shared<LibavcodecDecoderBackend>());
            packet = pair.fromHost();
            ASSERT_TRUE(packet);
        }
        // Configuration and units share one run of numbers, and a dropped frame must leave no gap
        // in it.
        EXPECT_EQ(packet->sequence(), nextSequence++) << "frame " << frame;
        ASSERT_TRUE(decoder);
        decoder->decode(encodedAccessUnit(*packet));
    }
    // Must come before the count is read, so that units still being decoded are included.
    decoder->complete();
    // Of 12 frames 4 are dropped, which leaves 8 units; with the configuration that makes 9
    // packets, numbered 0 to 8.
    EXPECT_EQ(nextSequence, 9u);
    EXPECT_EQ(decoded, 8);
    EXPECT_EQ(failures, 0);
    run<void>([streaming](std::stop_token) { return streaming->stop(); });
}

TEST(ServerStreamingSession, AnEncoderFailureIsHeardOnceAndStopsTheVideo) {
    MediaPair pair;
    auto capture = std::make_shared<FakeCapturePipeline>();
    // A promise takes one value: a second report of the failure would make set_value throw.
    std::promise<std::string> failure;
    auto streaming =
        ServerStreamingSession::create(capture, pair.host, offer(), 1, [&failure](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& error) {
                failure.set_value(error.what());
            }
        });
    run<void>([streaming](std::stop_token) { return streaming->start(); });
    // The order is the point of the test: a unit that must arrive, the failure, then a unit that
    // must not.
    capture->emit(accessUnit(1, true, true));
    capture->emit(CaptureFailure{ServerCaptureError::streamStopped()});
    capture->emit(accessUnit(2, false, false));
    auto heard = failure.get_future();
    ASSERT_EQ(heard.wait_for(20s), std::future_status::ready);
    // The streaming error puts its own prefix before the capture error's text.
    EXPECT_EQ(heard.get(), "video encoder failed: CGDisplayStream was stopped");
    EXPECT_EQ(pair.fromHost()->sequence(), 0u);
    EXPECT_EQ(pair.fromHost()->sequence(), 1u);
    run<void>([streaming](std::stop_token) { return streaming->stop(); });
    std::exception_ptr end;
    // With the host's end cancelled the viewer's stream finishes, and finding nothing left in it
    // proves that unit 2 was never sent.
    pair.host->cancel();
    EXPECT_TRUE(drain(pair.viewer->packets(), end).empty());
}

} // namespace
} // namespace orvant::testing
