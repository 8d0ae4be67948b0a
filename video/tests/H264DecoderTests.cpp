/*
 * Drives H264Decoder end to end: the x264-backed encoder produces a real stream, the libavcodec
 * backend decodes it, and pictures, times and errors are compared with what went in. encodeClip()
 * turns synthetic frames into access units, and clip() keeps one such stream that the tests share.
 * A collector gathers what the decoder's output handler receives. Output comes asynchronously, so
 * a test calls complete(), releases the decoder or waits on a condition variable before it reads
 * results. Streams start with a key frame, and the delta frames behind it have to be submitted in
 * order.
 */
#include "video/H264Decoder.h"

#include "platform/codec/H264ParameterSets.h"
#include "platform/codec/LibavcodecDecoderBackend.h"
#include "platform/codec/X264EncoderBackend.h"
#include "platform/runtime/testing/Collector.h"
#include "video/H264Encoder.h"
#include "video/H264MediaBridge.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <x264.h>

namespace orvant {
namespace {

// Both sides are multiples of 16 (20 x 13 macroblocks), so this stream needs no cropping; cropped
// sizes are covered by the parameter set test.
constexpr int clipWidth = 320;
constexpr int clipHeight = 208;
constexpr int clipFrames = 8;

// Diagonal bands that drift a few pixels per frame, with a bright block crossing them.
PixelBuffer bandedFrame(int index, int width = clipWidth, int height = clipHeight) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The block fills one 32 x 32 cell, in the row y 96 to 127, and moves one cell to the
            // right per frame: frame 3 has it at x 96 to 127. After ten frames it starts again at
            // the left.
            const bool block = x / 32 == index % 10 && y / 32 == 3;
            std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
            // The remainder wraps the ramp into bands. At x = 10 in frame 1 blue is 2 * 10 + 3 * 1
            // = 23, the value x = 11.5 would have had in frame 0, so the bands drift left.
            pixel[0] = static_cast<std::uint8_t>(block ? 240 : (2 * x + 3 * index) % 256);
            pixel[1] = static_cast<std::uint8_t>(block ? 240 : (x + y) % 256);
            pixel[2] = static_cast<std::uint8_t>(block ? 240 : (3 * y + index) % 256);
            pixel[3] = 255;
        }
    }
    return PixelBuffer::bgra(width, height, std::move(pixels));
}

struct Clip {
    std::vector<PixelBuffer> sources;
    std::vector<EncodedAccessUnit> units; // first a key frame, then delta frames
    H264CodecConfiguration configuration;
};

// Encodes the given number of banded frames and returns sources and units under the same index.
// The encoder is declared after the result and the lock, so it is destroyed before the objects its
// handler refers to.
Clip encodeClip(int width, int height, int frames) {
    Clip result;
    std::mutex lock;
    auto collect = [&](EncoderOutput output) {
        // The handler may run on an encoder thread, hence the lock. An error output makes std::get
        // throw, as a clip with a gap would be useless to the tests.
        std::lock_guard guard(lock);
        result.units.push_back(std::get<EncodedAccessUnit>(std::move(output)));
    };
    X264Settings settings;
    settings.threads = 2;
    settings.conversionThreads = 1;
    H264Encoder encoder(width, height, 30, 4'000'000, std::nullopt, collect,
                        std::make_shared<X264EncoderBackend>(settings));
    for (int i = 0; i < frames; ++i) {
        result.sources.push_back(bandedFrame(i, width, height));
        // Times step by 1,001 / 30,000 s from a start of 1,000, so frame 1 lies at 2,001 / 30,000
        // s. The odd step and the nonzero start reveal times that were rounded or rebuilt from the
        // frame index.
        encoder.encode(result.sources.back(), MediaTime::make(1'000 + i * 1'001, 30'000), false, true,
                       std::nullopt);
    }
    // Has to come before the units are read, because the lines below do so without the lock and
    // rely on the encoder having delivered its last output.
    encoder.invalidate();
    // Both accesses throw when there is no unit or when the first one carries no configuration, so
    // a broken clip stops a test here and not in a later comparison.
    result.configuration = result.units.at(0).codecConfiguration.value();
    return result;
}

// Encoded once by the real encoder; every test decodes the same stream.
const Clip& clip() {
    static const Clip encoded = encodeClip(clipWidth, clipHeight, clipFrames);
    return encoded;
}

using OutputCollector = testing::Collector<DecoderOutput>;

std::shared_ptr<DecoderBackend> softwareBackend() {
    return std::make_shared<LibavcodecDecoderBackend>(LibavcodecSettings{.threads = 2});
}

// Luma PSNR of a decoded NV12 frame against the BGRA source, with the encoder's BT.709 video-range
// matrix.
double lumaPSNR(const PixelBuffer& source, const PixelBuffer& decoded) {
    double squaredError = 0;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const std::uint8_t* bgra = source.data(0) + y * source.stride(0) + x * 4;
            // Maps full-range colour to video-range luma: black gives 16 and white 16 + 219 = 235.
            // The weights follow the buffer's byte order, blue first, and the result is compared
            // with plane 0, the luma plane of NV12.
            const double expected = 16 + 219 * (0.0722 * bgra[0] + 0.7152 * bgra[1] + 0.2126 * bgra[2]) / 255;
            const double difference = expected - decoded.data(0)[y * decoded.stride(0) + x];
            squaredError += difference * difference;
        }
    }
    const double meanSquaredError = squaredError / (source.width() * source.height());
    // The floor of 1e-9 keeps the division finite for identical pictures, which then score about
    // 138 dB.
    return 10 * std::log10(255.0 * 255.0 / std::max(meanSquaredError, 1e-9));
}

// Compares outputs with units one by one. Pictures are checked against the shared clip's sources
// by position, so the outputs must be that clip's frames from the first on, with none left out.
void expectFramesMatchClip(const std::vector<DecoderOutput>& outputs,
                           const std::vector<EncodedAccessUnit>& units) {
    ASSERT_EQ(outputs.size(), units.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* frame = std::get_if<DecodedVideoFrame>(&outputs[i]);
        // The error text is fetched just when the assertion fails, and then the variant does hold
        // an error, so std::get is valid there.
        ASSERT_NE(frame, nullptr) << std::get<VideoDecoderError>(outputs[i]).what();
        EXPECT_EQ(frame->presentationTimeStamp, units[i].presentationTimeStamp);
        EXPECT_EQ(frame->duration, units[i].duration);
        EXPECT_EQ(frame->pixelBuffer.format(), PixelFormat::nv12);
        EXPECT_EQ(frame->pixelBuffer.width(), clipWidth);
        EXPECT_EQ(frame->pixelBuffer.height(), clipHeight);
        EXPECT_GE(frame->decodeLatencyMilliseconds, 0);
        // 30 dB corresponds to a mean squared error of about 65, or roughly 8 luma steps per
        // pixel, which leaves room for lossy compression.
        EXPECT_GE(lumaPSNR(clip().sources[i], frame->pixelBuffer), 30);
    }
}

TEST(H264DecoderTest, DecodesTheEncodersStreamInOrderWithItsTimes) {
    const Clip& stream = clip();
    ASSERT_EQ(stream.units.size(), static_cast<std::size_t>(clipFrames));
    ASSERT_TRUE(stream.units[0].isKeyFrame);
    ASSERT_FALSE(stream.units[1].isKeyFrame);

    OutputCollector collector;
    // Preferring hardware is not requiring it: with a backend that decodes in software the session
    // is still created, and the decoder reports that no hardware is used.
    H264Decoder decoder(stream.configuration, H264DecoderAccelerationPolicy::hardwarePreferred,
                        collector.handler(), softwareBackend());
    EXPECT_FALSE(decoder.isUsingHardwareDecoder());
    for (const auto& unit : stream.units) {
        decoder.decode(unit);
    }
    // Without this wait the collector could be read while frames are still being decoded.
    decoder.complete();
    expectFramesMatchClip(collector.items(), stream.units);
}

TEST(H264DecoderTest, CompleteDeliversQueuedFramesAndDecodingGoesOnWithDeltaFrames) {
    const Clip& stream = clip();
    OutputCollector collector;
    H264Decoder decoder(stream.configuration, H264DecoderAccelerationPolicy::softwareOnly,
                        collector.handler(), softwareBackend());
    for (std::size_t i = 0; i < 3; ++i) {
        decoder.decode(stream.units[i]);
    }
    decoder.complete();
    EXPECT_EQ(collector.items().size(), 3u);
    // Units 3 to 7 are delta frames that build on pictures decoded before complete(). They come
    // out right just when complete() delivers the waiting frames and keeps the decoder's reference
    // pictures.
    for (std::size_t i = 3; i < stream.units.size(); ++i) {
        decoder.decode(stream.units[i]);
    }
    decoder.complete();
    expectFramesMatchClip(collector.items(), stream.units);
}

TEST(H264DecoderTest, DecodesTheStreamAfterItTravelledAsMediaPackets) {
    const Clip& stream = clip();
    // Configuration and units both pass through their byte form and back, so the decoder sees
    // nothing but what the payloads carry.
    const Bytes configurationPayload =
        mediaConfiguration(stream.configuration, clipWidth, clipHeight).encode();
    std::vector<Bytes> wire;
    for (std::size_t i = 0; i < stream.units.size(); ++i) {
        wire.push_back(mediaPacket(stream.units[i], 3, static_cast<std::uint32_t>(i)).encode());
    }

    OutputCollector collector;
    H264Decoder decoder(codecConfiguration(H264MediaConfiguration::decode(configurationPayload)),
                        H264DecoderAccelerationPolicy::softwareOnly, collector.handler(), softwareBackend());
    std::vector<EncodedAccessUnit> received;
    for (const Bytes& bytes : wire) {
        received.push_back(encodedAccessUnit(MediaPacket::decode(bytes)));
        decoder.decode(received.back());
    }
    decoder.complete();
    // The received units serve as the expectation because times come back in microseconds: frame 2
    // at 3,002 / 30,000 s is no whole number of them, so it need not equal the encoder's value.
    expectFramesMatchClip(collector.items(), received);
    EXPECT_TRUE(received[0].isKeyFrame);
    EXPECT_EQ(received[1].presentationTimeStamp, MediaTime::make(66'700, 1'000'000)); // 2,001 / 30,000 s
}

// The same units with every NAL length rewritten to `size` bytes.
EncodedAccessUnit withNalLengthSize(EncodedAccessUnit unit, std::size_t size) {
    Bytes rewritten;
    // Expects well-formed 4-byte lengths, as the encoder writes them: the stated length is used as
    // it is to copy the NAL unit and to find the next one.
    for (std::size_t offset = 0; offset + 4 <= unit.bytes.size();) {
        const std::size_t length = std::size_t{unit.bytes[offset]} << 24 |
                                   std::size_t{unit.bytes[offset + 1]} << 16 |
                                   std::size_t{unit.bytes[offset + 2]} << 8 | unit.bytes[offset + 3];
        // Writes the most significant byte first: with size 2, a length of 0x0123 becomes 0x01,
        // 0x23. Size 2 can hold lengths up to 65,535; the upper bits of a longer one would be
        // lost.
        for (std::size_t i = size; i-- > 0;) {
            rewritten.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
        rewritten.insert(rewritten.end(), unit.bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                         unit.bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4 + length));
        offset += 4 + length;
    }
    unit.bytes = std::move(rewritten);
    return unit;
}

TEST(H264DecoderTest, ReadsNalLengthsOfTheConfiguredSize) {
    const Clip& stream = clip();
    H264CodecConfiguration configuration = stream.configuration;
    // Has to match the rewritten units below, since the decoder takes the width of the length
    // fields from the configuration and not from the data.
    configuration.nalUnitHeaderLength = 2;
    std::vector<EncodedAccessUnit> units;
    for (const auto& unit : stream.units) {
        units.push_back(withNalLengthSize(unit, 2));
    }
    OutputCollector collector;
    H264Decoder decoder(configuration, H264DecoderAccelerationPolicy::softwareOnly, collector.handler(),
                        softwareBackend());
    for (const auto& unit : units) {
        decoder.decode(unit);
    }
    decoder.complete();
    expectFramesMatchClip(collector.items(), units);
}

TEST(H264DecoderTest, RefusesConfigurationsThatAreNotH264ParameterSets) {
    const H264CodecConfiguration good = clip().configuration;
    // Each entry damages one thing in a copy of a working configuration, so a refusal can be
    // traced to that single change.
    const struct {
        const char* name;
        std::function<void(H264CodecConfiguration&)> spoil;
    } cases[] = {
        {"empty SPS",
         [](auto& c) {
             c.sequenceParameterSet.clear();
         }},
        {"empty PPS",
         [](auto& c) {
             c.pictureParameterSet.clear();
         }},
        {"SPS cut after its level",
         [](auto& c) {
             c.sequenceParameterSet.resize(4);
         }},
        {"SPS without its last byte",
         [](auto& c) {
             c.sequenceParameterSet.pop_back();
         }},
        {"SPS with a byte too many",
         [](auto& c) {
             c.sequenceParameterSet.push_back(0xFF);
         }},
        {"PPS in place of the SPS",
         [](auto& c) {
             std::swap(c.sequenceParameterSet, c.pictureParameterSet);
         }},
        {"slice NAL type",
         [](auto& c) {
             // The low five bits of the header byte give the NAL type: 0x65 is type 5, an IDR
             // slice, where an SPS has type 7.
             c.sequenceParameterSet[0] = 0x65;
         }},
        {"unknown profile",
         [](auto& c) {
             c.sequenceParameterSet[1] = 0x01;
         }},
        {"PPS of another SPS",
         [](auto& c) {
             c.pictureParameterSet = {0x68, 0xA1, 0x80};
         }},
        {"NAL length size 0",
         [](auto& c) {
             // 0, 3 and 5 surround the sizes 2 and 4 that other tests decode with, so a plain
             // range check would let 3 through.
             c.nalUnitHeaderLength = 0;
         }},
        {"NAL length size 3",
         [](auto& c) {
             c.nalUnitHeaderLength = 3;
         }},
        {"NAL length size 5",
         [](auto& c) {
             c.nalUnitHeaderLength = 5;
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        H264CodecConfiguration configuration = good;
        testCase.spoil(configuration);
        // The refusal has to come from the constructor, before a unit is submitted. Reaching the
        // failure line means that nothing was thrown, and an exception of another type ends the
        // test as failed.
        try {
            H264Decoder decoder(
                configuration, H264DecoderAccelerationPolicy::softwareOnly, [](DecoderOutput) {},
                softwareBackend());
            ADD_FAILURE() << "accepted";
        } catch (const VideoDecoderError& error) {
            // Comparing whole errors also ties each case to the same status, whichever parameter
            // set or length was at fault.
            EXPECT_EQ(error, VideoDecoderError::invalidConfiguration(
                                 CodecError::formatDescriptionInvalidParameter));
        }
    }
}

struct X264Headers {
    Bytes sps;
    Bytes pps;
};

// The parameter sets x264 writes for a stream of the given shape.
X264Headers x264Headers(int width, int height, int colourSpace, bool interlaced, int quantMatrices) {
    x264_param_t param;
    // The preset fills every parameter first; the lines below then override single fields, so
    // their order behind this call matters.
    x264_param_default_preset(&param, "ultrafast", "zerolatency");
    param.i_width = width;
    param.i_height = height;
    param.i_csp = colourSpace;
    param.b_interlaced = interlaced ? 1 : 0;
    param.i_cqm_preset = quantMatrices;
    param.i_log_level = X264_LOG_NONE;
    X264Headers headers;
    x264_t* encoder = x264_encoder_open(&param);
    if (encoder == nullptr) {
        // Empty headers signal that x264 refused the parameters; the caller asserts that the SPS
        // is not empty before parsing.
        return headers;
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    // The NAL array belongs to the encoder, so the payloads are copied before it is closed.
    x264_encoder_headers(encoder, &nals, &count);
    for (int i = 0; i < count; ++i) {
        // Annex B units: a 4-byte start code in front of each header.
        Bytes unit(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
        // x264 also writes units of other types among its headers; these are left out.
        if (nals[i].i_type == NAL_SPS) {
            headers.sps = unit;
        } else if (nals[i].i_type == NAL_PPS) {
            headers.pps = unit;
        }
    }
    x264_encoder_close(encoder);
    return headers;
}

TEST(H264DecoderTest, ParameterSetsOfOtherStreamShapesAreReadWithTheirPictureSize) {
    const auto own = H264ParameterSets::parse(clip().configuration.sequenceParameterSet,
                                              clip().configuration.pictureParameterSet);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->width, clipWidth);
    EXPECT_EQ(own->height, clipHeight);

    // Coded sizes are whole macroblocks, so 1080 lines are coded as 1088 and 8 are cropped. In
    // 4:2:0 the crop unit is two pixels, and for interlaced streams four lines; only 4:4:4 allows
    // odd sizes such as 641 x 361. A reader that ignored these units would report the wrong size.
    const struct {
        const char* name;
        int width;
        int height;
        int colourSpace;
        bool interlaced;
        int quantMatrices;
    } cases[] = {
        {"cropped to an even width and 1080 lines", 1918, 1080, X264_CSP_I420, false, X264_CQM_FLAT},
        {"interlaced, cropped in field pairs", 1920, 1080, X264_CSP_I420, true, X264_CQM_FLAT},
        {"scaling matrices", 640, 360, X264_CSP_I420, false, X264_CQM_JVT},
        {"4:4:4 cropped by single pixels", 641, 361, X264_CSP_I444, false, X264_CQM_FLAT},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const X264Headers headers = x264Headers(testCase.width, testCase.height, testCase.colourSpace,
                                                testCase.interlaced, testCase.quantMatrices);
        ASSERT_FALSE(headers.sps.empty());
        const auto sets = H264ParameterSets::parse(headers.sps, headers.pps);
        ASSERT_TRUE(sets);
        EXPECT_EQ(sets->width, testCase.width);
        EXPECT_EQ(sets->height, testCase.height);
    }
}

TEST(H264DecoderTest, PolicyMapsToSpecificationAndRequiringHardwareFails) {
    // The first field is set for hardwareRequired alone; the second tells a preference for
    // hardware (true) from its exclusion (false). Unset fields leave the matter open to the
    // backend.
    EXPECT_EQ(H264Decoder::decoderSpecification(H264DecoderAccelerationPolicy::hardwareRequired),
              (DecoderSpecification{true, std::nullopt}));
    EXPECT_EQ(H264Decoder::decoderSpecification(H264DecoderAccelerationPolicy::hardwarePreferred),
              (DecoderSpecification{std::nullopt, true}));
    EXPECT_EQ(H264Decoder::decoderSpecification(H264DecoderAccelerationPolicy::softwareOnly),
              (DecoderSpecification{std::nullopt, false}));
    // The same backend that satisfied hardwarePreferred must be turned down here: no software
    // fallback may hide an unmet requirement.
    try {
        H264Decoder decoder(
            clip().configuration, H264DecoderAccelerationPolicy::hardwareRequired, [](DecoderOutput) {},
            softwareBackend());
        ADD_FAILURE() << "a hardware decoder was found";
    } catch (const VideoDecoderError& error) {
        EXPECT_EQ(error, VideoDecoderError::creationFailed(CodecError::noDecoder));
        EXPECT_STREQ(error.what(), "VTDecompressionSessionCreate failed: -12906");
    }
}

TEST(H264DecoderTest, ErrorTextsNameTheFailingCallAndStatus) {
    // The texts are compared whole, so both the wording and the numbers of the CodecError values
    // are fixed. The case without an error has to show 0.
    const std::pair<VideoDecoderError, const char*> cases[] = {
        {VideoDecoderError::invalidConfiguration(CodecError::formatDescriptionInvalidParameter), "invalid H.264 parameter sets: -12710"},
        {VideoDecoderError::creationFailed(std::nullopt), "VTDecompressionSessionCreate failed: 0"},
        {VideoDecoderError::blockBufferFailed(CodecError::blockBufferBadLength), "CMBlockBuffer operation failed: -12704"},
        {VideoDecoderError::sampleBufferFailed(CodecError::sampleBufferRequiredParameterMissing),
         "CMSampleBufferCreateReady failed: -12731"},
        {VideoDecoderError::decodeFailed(CodecError::decoderBadData), "VTDecompressionSessionDecodeFrame failed: -12909"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(H264DecoderTest, FailedFramesLeaveTheDecoderUsable) {
    const Clip& stream = clip();
    OutputCollector collector;
    H264Decoder decoder(stream.configuration, H264DecoderAccelerationPolicy::softwareOnly,
                        collector.handler(), softwareBackend());
    EncodedAccessUnit empty = stream.units[0];
    empty.bytes.clear();
    // An empty unit is refused in the decode() call itself, so it throws to the caller and adds
    // nothing to the collector.
    try {
        decoder.decode(empty);
        ADD_FAILURE() << "an empty unit was submitted";
    } catch (const VideoDecoderError& error) {
        EXPECT_EQ(error, VideoDecoderError::blockBufferFailed(CodecError::blockBufferBadLength));
    }
    EncodedAccessUnit garbage = stream.units[0];
    // The framing is valid: length 6 and six bytes behind it. The unit is therefore accepted, and
    // the failure shows up later, as an output from the decoding step.
    garbage.bytes = {0, 0, 0, 6, 0x65, 0xFF, 0x00, 0x13, 0x37, 0x42};
    decoder.decode(garbage);
    // A key frame needs no earlier picture, so it can be decoded right after the failed unit in
    // the same session.
    decoder.decode(stream.units[0]);
    decoder.complete();

    const auto outputs = collector.items();
    // Two outputs for three submissions: the error for the garbage and the picture for the key
    // frame, in the order in which they were submitted.
    ASSERT_EQ(outputs.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<VideoDecoderError>(outputs[0]));
    EXPECT_EQ(std::get<VideoDecoderError>(outputs[0]),
              VideoDecoderError::decodeFailed(CodecError::decoderBadData));
    EXPECT_TRUE(std::holds_alternative<DecodedVideoFrame>(outputs[1]));
}

// Counts how often the sessions it makes are invalidated.
class CountingBackend : public DecoderBackend {
public:
    SessionCreation createSession(std::shared_ptr<const FormatDescription> description,
                                  const std::optional<DecoderSpecification>& specification,
                                  const DestinationImageAttributes& attributes) override {
        auto created = real_.createSession(std::move(description), specification, attributes);
        // Puts a counting wrapper in place of the real session, so the decoder under test works on
        // real decoding while the test sees its calls to invalidate().
        created.session = std::make_shared<CountingSession>(std::move(created.session), invalidations);
        return created;
    }

    // Shared with the sessions, so the counter stays valid whichever of backend, session and test
    // lets go of it last.
    std::shared_ptr<int> invalidations = std::make_shared<int>(0);

private:
    class CountingSession : public DecompressionSession {
    public:
        CountingSession(std::shared_ptr<DecompressionSession> real, std::shared_ptr<int> count)
            : real_(std::move(real))
            , count_(std::move(count)) {}
        std::optional<CodecError> decodeFrame(const CompressedSample& sample, DecodeOutputHandler handler) override {
            return real_->decodeFrame(sample, std::move(handler));
        }
        void waitForAsynchronousFrames() override { real_->waitForAsynchronousFrames(); }
        void invalidate() override {
            // Counts the call before passing it on; the other methods forward without a trace.
            ++*count_;
            real_->invalidate();
        }
        PropertyRead copyProperty(DecompressionProperty key) override { return real_->copyProperty(key); }

    private:
        std::shared_ptr<DecompressionSession> real_;
        std::shared_ptr<int> count_;
    };

    LibavcodecDecoderBackend real_;
};

TEST(H264DecoderTest, InvalidateEndsTheSessionOnceAndLaterDecodesFail) {
    auto backend = std::make_shared<CountingBackend>();
    OutputCollector collector;
    {
        H264Decoder decoder(clip().configuration, H264DecoderAccelerationPolicy::softwareOnly,
                            collector.handler(), backend);
        decoder.decode(clip().units[0]);
        decoder.complete();
        decoder.invalidate();
        // The second call must not reach the session again, which the count of 1 below confirms.
        decoder.invalidate();
        EXPECT_EQ(*backend->invalidations, 1);
        EXPECT_FALSE(decoder.isUsingHardwareDecoder());
        // Waiting on an ended decoder has to return without an exception, whereas submitting a
        // unit has to fail.
        decoder.complete();
        try {
            decoder.decode(clip().units[1]);
            ADD_FAILURE() << "decoded after invalidate";
        } catch (const VideoDecoderError& error) {
            EXPECT_EQ(error, VideoDecoderError::decodeFailed(CodecError::invalidSession));
        }
    }
    // The decoder has been destroyed by now. An unchanged count shows that its destructor does not
    // end an already ended session a second time.
    EXPECT_EQ(*backend->invalidations, 1);
    // The refused unit was reported by an exception alone, so the collector still holds just the
    // first picture.
    EXPECT_EQ(collector.items().size(), 1u);
}

// The parameter sets as they travel inside an access unit, with the unit's own length prefix.
Bytes inBand(const H264CodecConfiguration& configuration) {
    Bytes bytes;
    for (const Bytes* set : {&configuration.sequenceParameterSet, &configuration.pictureParameterSet}) {
        // Takes the shifts 24, 16, 8 and 0 and keeps the low byte each time, so a 12-byte SPS gets
        // the prefix 0, 0, 0, 12.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(set->size() >> shift));
        }
        bytes.insert(bytes.end(), set->begin(), set->end());
    }
    return bytes;
}

// Parameter sets inside an access unit are held to the configuration's size: once, a configuration
// checked as one size decoded pictures of any size an in-band SPS named.
TEST(H264DecoderTest, InBandParameterSetsOfAnotherSizeAreRefused) {
    // Twice the shared clip's width and height; one frame is enough, as it is a key frame with its
    // own parameter sets.
    const Clip larger = encodeClip(640, 416, 1);
    const struct {
        const char* name;
        Bytes unit;
        bool decodes;
    } cases[] = {
        {"the configuration's own sets in band", inBand(clip().configuration), true},
        {"a larger stream's sets and picture", inBand(larger.configuration), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        OutputCollector collector;
        H264Decoder decoder(clip().configuration, H264DecoderAccelerationPolicy::softwareOnly,
                            collector.handler(), softwareBackend());
        // The picture always belongs to the sets put in front of it, so in the refused case the
        // stream is consistent in itself and differs from the configuration in size alone.
        EncodedAccessUnit unit = testCase.decodes ? clip().units[0] : larger.units[0];
        // The sets go in front because a decoder has to know them before it reaches the slices
        // that use them.
        unit.bytes.insert(unit.bytes.begin(), testCase.unit.begin(), testCase.unit.end());
        decoder.decode(unit);
        decoder.complete();
        const auto outputs = collector.items();
        // Sets and picture travel in one unit, so they are answered by one output, be it a picture
        // or an error.
        ASSERT_EQ(outputs.size(), 1u);
        if (testCase.decodes) {
            ASSERT_TRUE(std::holds_alternative<DecodedVideoFrame>(outputs[0]));
            EXPECT_EQ(std::get<DecodedVideoFrame>(outputs[0]).pixelBuffer.width(), clipWidth);
        } else {
            EXPECT_EQ(std::get<VideoDecoderError>(outputs[0]),
                      VideoDecoderError::decodeFailed(CodecError::decoderBadData));
        }
    }
}

// Releasing the decoder ends its worker in order: every frame it accepted has had its answer by then,
// and nothing of the session is left running (at exit, a worker still running was reported as a leak).
TEST(H264DecoderTest, ReleasingTheDecoderAnswersEveryAcceptedFrameFirst) {
    // Declared outside the inner block, since the handler still writes to it while the decoder is
    // being destroyed.
    OutputCollector collector;
    std::size_t accepted = 0;
    {
        H264Decoder decoder(clip().configuration, H264DecoderAccelerationPolicy::softwareOnly,
                            collector.handler(), softwareBackend());
        for (const auto& unit : clip().units) {
            // There is deliberately no complete() behind this loop: the destructor alone has to
            // see to it that queued units are answered.
            decoder.decode(unit);
            ++accepted;
        }
    }
    // Counts answers of either kind, because the promise is one output per accepted unit and not
    // that each one is a picture.
    EXPECT_EQ(collector.items().size(), accepted);
}

// Invalidating from the output handler runs on the decoder's own thread: it must neither wait for
// itself nor lose a frame it accepted.
TEST(H264DecoderTest, InvalidatingFromTheOutputHandlerFailsTheFramesStillQueued) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DecoderOutput> outputs;
    // The handler needs the decoder before its constructor has returned, so it goes through this
    // pointer. It is set before the first unit is submitted, and thus before an output can arrive.
    H264Decoder* self = nullptr;
    H264Decoder decoder(
        clip().configuration, H264DecoderAccelerationPolicy::softwareOnly,
        [&](DecoderOutput output) {
            // Called before the lock is taken, so the test's mutex is not held while the decoder
            // shuts down. Later outputs call it again, which must have no further effect.
            self->invalidate();
            std::lock_guard guard(lock);
            outputs.push_back(std::move(output));
            changed.notify_all();
        },
        softwareBackend());
    self = &decoder;
    std::size_t accepted = 0;
    for (const auto& unit : clip().units) {
        // How many units get in depends on how soon the first output invalidates the decoder. Both
        // outcomes are valid, so accepted units are counted and refused ones must name the ended
        // session.
        try {
            decoder.decode(unit);
            ++accepted;
        } catch (const VideoDecoderError& error) {
            EXPECT_EQ(error, VideoDecoderError::decodeFailed(CodecError::invalidSession));
        }
    }
    std::unique_lock guard(lock);
    // The number of accepted units is final here, and the handler runs on another thread, so the
    // test waits for that many answers. The 30 s limit turns a lost frame or a deadlock into a
    // failure where the test would otherwise hang.
    ASSERT_TRUE(
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return outputs.size() == accepted; }));
    // The first unit is submitted before an output can exist, so nothing can have ended the
    // session yet and it has to be accepted.
    ASSERT_GE(accepted, 1u);
    EXPECT_TRUE(std::holds_alternative<DecodedVideoFrame>(outputs[0]));
    // The first picture was finished before its handler ended the session. Units still queued at
    // that moment must each be answered with an error and not dropped silently.
    for (std::size_t i = 1; i < outputs.size(); ++i) {
        EXPECT_EQ(std::get<VideoDecoderError>(outputs[i]),
                  VideoDecoderError::decodeFailed(CodecError::invalidSession));
    }
}

} // namespace
} // namespace orvant
