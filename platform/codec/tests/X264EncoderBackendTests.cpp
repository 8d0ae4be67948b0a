/*
 * Runs the x264 backend through session creation, refusals, rate changes and invalidation, then
 * judges its output on painted frames. The two long tests encode a key frame followed by frames
 * that name what changed, and collect the samples in a handler. One decodes the stream again with
 * libavcodec, picture after picture, and compares the pixels that really differ with the
 * rectangles each sample carries. The other compares compressed sizes to tell whether scrolled
 * text was coded as motion. Both call completeFrames before they read what the handler gathered.
 */
#include "platform/codec/X264EncoderBackend.h"

#include "platform/codec/LibavcodecDecoderBackend.h"
#include "platform/codec/testing/PaintedFrame.h"

#include <gtest/gtest.h>
#include <mutex>

namespace orvant {
namespace {

// The default size is 20 x 13 whole macroblocks, so nothing is cropped unless a test asks for
// another size.
EncoderSettings settings(std::int32_t width = 320, std::int32_t height = 208,
                         std::vector<H264Profile> profiles = {H264Profile::high}) {
    return EncoderSettings(width, height, 30, EncoderRate(1'000'000, DataRateLimit{312'500, 1}), 60, 2.0,
                           std::move(profiles));
}

// EXPECT rather than ASSERT, which returns without a value and so cannot be used in a function
// that returns one. After a failure the session may be null.
std::shared_ptr<CompressionSession> session(X264EncoderBackend& backend) {
    auto creation = backend.createSession(settings(), codecTypeH264, std::nullopt);
    EXPECT_FALSE(creation.error);
    return creation.session;
}

TEST(X264EncoderBackendTest, ListsOneSoftwareEncoderAndRefusesOtherSpecifications) {
    X264EncoderBackend backend;
    const auto list = backend.encoderList();
    // Stops here on failure, since the lines below dereference the list and its first entry.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().codecType, std::string(codecTypeH264));
    EXPECT_EQ(list->front().isHardwareAccelerated, false);
    EXPECT_EQ(list->front().encoderID, std::string(softwareH264EncoderID));

    struct Case {
        const char* name;
        std::string_view codec;
        std::optional<EncoderSpecification> specification;
        std::optional<CodecError> error;
    };
    // The first field decides about hardware: true there is refused, while the next two set to
    // true with the first left open still give the software encoder. A name is accepted only if it
    // is this encoder's own.
    const std::vector<Case> cases{
        {"hardware required", codecTypeH264, EncoderSpecification{true, true, true, std::nullopt},
         CodecError::noEncoder},
        {"other encoder", codecTypeH264, EncoderSpecification{std::nullopt, std::nullopt, std::nullopt, "hw"},
         CodecError::noEncoder},
        {"other codec", "hvc1", std::nullopt, CodecError::noEncoder},
        {"hardware enabled falls back to software", codecTypeH264,
         EncoderSpecification{std::nullopt, true, true, std::nullopt}, std::nullopt},
        {"software by name", codecTypeH264,
         EncoderSpecification{std::nullopt, false, std::nullopt, std::string(softwareH264EncoderID)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto creation = backend.createSession(settings(), c.codec, c.specification);
        EXPECT_EQ(creation.error, c.error) << c.name;
        // Exactly one of the two is present: a session or an error.
        EXPECT_EQ(creation.session != nullptr, !c.error) << c.name;
    }
    // I420 needs even sizes: the settings refuse an odd one before any session.
    EXPECT_THROW(settings(321, 208), std::invalid_argument);
}

TEST(X264EncoderBackendTest, ReportsItselfAndTakesRatesUntilInvalidated) {
    X264EncoderBackend backend;
    // No profile at all is a valid wish too, and so is a list of several.
    for (const auto& profiles : std::vector<std::vector<H264Profile>>{
             {}, {H264Profile::high}, {H264Profile::main}, {H264Profile::baseline, H264Profile::high}}) {
        EXPECT_TRUE(backend.createSession(settings(320, 208, profiles), codecTypeH264, std::nullopt).session);
    }
    const auto encoder = session(backend);
    const auto report = encoder->report();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->usingHardwareAcceleratedVideoEncoder);
    EXPECT_EQ(report->encoderID, std::string(softwareH264EncoderID));
    // No frame may be held back to wait for later ones.
    EXPECT_EQ(report->maxFrameDelayCount, 0);

    // Live: the rate changes from the next frame on.
    EXPECT_EQ(encoder->setRate(EncoderRate(2'000'000)), std::nullopt);

    // The second call must do no harm, as an owner may invalidate a session that is already
    // closed.
    encoder->invalidate();
    encoder->invalidate();
    EXPECT_EQ(encoder->setRate(EncoderRate(2'000'000)), CodecError::invalidSession);
    EXPECT_FALSE(encoder->report());
    // The frame has the session's size and format, so the refusal below can only come from the
    // invalidation.
    const PixelBuffer frame = PixelBuffer::bgra(320, 208, std::vector<std::uint8_t>(320 * 208 * 4, 0));
    int outputs = 0;
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::make(0, 30), MediaTime::make(1, 30), std::nullopt,
                                   [&outputs](std::optional<CodecError>, const EncodedSample*) { ++outputs; }),
              CodecError::invalidSession);
    // Must return although the session is gone. The count shows that a refused frame does not
    // reach its handler, neither at once nor here.
    encoder->completeFrames();
    EXPECT_EQ(outputs, 0);
}

TEST(X264EncoderBackendTest, RefusesFramesItCannotTake) {
    X264EncoderBackend backend;
    const auto encoder = session(backend);
    const auto handler = [](std::optional<CodecError>, const EncodedSample*) {
    };
    const PixelBuffer frame = PixelBuffer::bgra(320, 208, std::vector<std::uint8_t>(320 * 208 * 4, 0));
    // Each of the three calls has a single fault, first the time, then the format, then the
    // handler, so that none hides another.
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::invalid(), {}, std::nullopt, handler), CodecError::parameter);
    // 66560 bytes of luma and 33280 of chroma, a complete NV12 picture of the session's size.
    const auto storage = std::make_shared<const std::vector<std::uint8_t>>(320 * 208 * 3 / 2);
    const PixelBuffer nv12(PixelFormat::nv12, 320, 208, {{0, 320}, {320 * 208, 320}}, storage);
    EXPECT_EQ(encoder->encodeFrame(nv12, MediaTime::make(0, 30), {}, std::nullopt, handler), CodecError::parameter);
    EXPECT_EQ(encoder->encodeFrame(frame, MediaTime::make(0, 30), {}, std::nullopt, nullptr), CodecError::parameter);
}

// Every picture of a stream as libavcodec decodes it, NV12 at the visible size.
class StreamDecoder {
public:
    // format_ is declared before session_ and so is set first; the session has to be made from the
    // member, because the parameter has been moved from. The backend is a temporary, gone once the
    // session exists.
    explicit StreamDecoder(std::shared_ptr<const FormatDescription> format)
        : format_(std::move(format))
        , session_(LibavcodecDecoderBackend().createSession(format_, std::nullopt, {}).session) {}

    // Takes the access units in stream order, starting with the key frame, because later pictures
    // are predicted from earlier ones. Gives nothing if no picture came out.
    std::optional<PixelBuffer> decode(const Bytes& accessUnit) {
        const auto data = std::make_shared<const Bytes>(accessUnit);
        // Each unit gets the same times; the handler below ignores them.
        const auto sample = CompressedSample::createReady(data, format_, MediaTime::make(0, 30), MediaTime::make(1, 30),
                                                          MediaTime::invalid(), data->size());
        std::optional<PixelBuffer> picture;
        std::mutex lock;
        // The handler may run on another thread, hence the lock. It copies the picture, so that
        // the result outlives the call.
        const auto refusal = session_->decodeFrame(
            *sample.sample, [&](std::optional<CodecError>, const PixelBuffer* image, MediaTime, MediaTime) {
                std::lock_guard guard(lock);
                if (image != nullptr) {
                    picture = *image;
                }
            });
        EXPECT_FALSE(refusal);
        // The handler refers to the lock and the picture on this stack frame, so it must have
        // finished before the function returns.
        session_->waitForAsynchronousFrames();
        std::lock_guard guard(lock);
        return picture;
    }

private:
    std::shared_ptr<const FormatDescription> format_;
    std::shared_ptr<DecompressionSession> session_;
};

// Luma positions where two NV12 pictures differ; a chroma sample that differs counts for the four luma
// positions it covers.
std::vector<std::pair<int, int>> differingPixels(const PixelBuffer& before, const PixelBuffer& after) {
    std::vector<std::pair<int, int>> differing;
    // Walks the size of the second picture, so the first must be at least as large.
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const auto luma = [y, x](const PixelBuffer& picture) {
                return picture.data(0)[static_cast<std::size_t>(y) * picture.stride(0) + static_cast<std::size_t>(x)];
            };
            const auto chroma = [y, x](const PixelBuffer& picture, int component) {
                // Chroma has half the size both ways, its two components side by side: pixel 5,3
                // reads bytes 4 and 5 of row 1.
                return picture.data(1)[static_cast<std::size_t>(y / 2) * picture.stride(1) +
                                       static_cast<std::size_t>(x / 2 * 2 + component)];
            };
            if (luma(before) != luma(after) || chroma(before, 0) != chroma(after, 0) ||
                chroma(before, 1) != chroma(after, 1)) {
                differing.emplace_back(x, y);
            }
        }
    }
    return differing;
}

bool covered(const std::vector<PixelRect>& rects, int x, int y) {
    // Right and bottom edges are exclusive, so touching rectangles do not share a pixel. No
    // rectangles cover nothing.
    return std::any_of(rects.begin(), rects.end(), [x, y](const PixelRect& rect) {
        return x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom();
    });
}

TEST(X264EncoderBackendTest, ChangedRectanglesHoldEveryDecodedPixelThatChanged) {
    // A picture gains small white patches, each named alone as changed: across the edges of four
    // macroblocks, at the right and bottom edge of a size that is no multiple of 16, none at all, then a
    // run of small ones as typing gives. With and without x264's deblocking filter (ultrafast leaves it
    // off, superfast on), on a flat and a textured picture, every pixel of a decoded picture that differs
    // from the picture decoded before it lies inside its rectangles. Where x264 re-codes what did not
    // change (its quantiser fell), much of the picture may really change; most pictures still carry little.
    struct Case {
        const char* preset;
        int width;
        int height;
        bool textured;
    };
    // 330 x 214 is coded as 21 x 14 macroblocks, 336 x 224, and cropped, so changes at its edge
    // lie in macroblocks that are partly out of sight.
    for (const Case& c : {Case{"ultrafast", 320, 208, true}, Case{"superfast", 320, 208, false},
                          Case{"ultrafast", 330, 214, false}, Case{"superfast", 330, 214, true}}) {
        SCOPED_TRACE(testing::Message() << c.preset << " " << c.width << "x" << c.height
                                        << (c.textured ? " textured" : " flat"));
        // The first patch spans columns 28 to 37 and rows 44 to 52, so it crosses the macroblock
        // edges at 32 and at 48. The second ends exactly in the bottom right corner. The empty
        // entry repeats the frame as it is.
        std::vector<std::vector<PixelRect>> changes{
            {{28, 44, 10, 9}},
            {{c.width - 6, c.height - 5, 6, 5}},
            {},
        };
        // Starts at 40 and moves by 12, so the last patch ends at column 227, inside both widths.
        // With the three above that makes 19 changes.
        for (int index = 0; index < 16; ++index) {
            changes.push_back({{40 + index * 12, 100, 7, 10}});
        }
        std::vector<PixelRect> patches;
        // Reads `patches` by reference at each call, so a frame shows all the patches added up to
        // then.
        const auto frame = [&] {
            return paintedFrame(c.width, c.height, [&](int x, int y) {
                if (covered(patches, x, y)) {
                    return Colour{255, 255, 255};
                }
                if (!c.textured) {
                    return Colour{40, 60, 90};
                }
                const auto value = static_cast<std::uint8_t>((x * 7 + y * 13) % 160);
                return Colour{value, static_cast<std::uint8_t>(255 - value), static_cast<std::uint8_t>(x + y)};
            });
        };
        X264Settings x264;
        x264.preset = c.preset;
        x264.threads = 2;
        x264.conversionThreads = 2;
        X264EncoderBackend backend(x264);
        const auto encoder = backend.createSession(settings(c.width, c.height), codecTypeH264, std::nullopt).session;
        ASSERT_TRUE(encoder);
        std::vector<EncodedSample> samples;
        const auto handler = [&samples](std::optional<CodecError> error, const EncodedSample* sample) {
            // An ASSERT in here leaves only the handler, not the test; a sample lost this way
            // shows up in the count checked below.
            ASSERT_FALSE(error);
            ASSERT_NE(sample, nullptr);
            samples.push_back(*sample);
        };
        // Goes in without a list of changes and becomes the key frame the others build on.
        ASSERT_FALSE(encoder->encodeFrame(frame(), MediaTime::make(0, 30), MediaTime::make(1, 30), std::nullopt,
                                          handler));
        for (std::size_t index = 0; index < changes.size(); ++index) {
            // The patch is added before the frame is painted, while the options name just the new
            // one: the older patches are already in the previous picture.
            patches.insert(patches.end(), changes[index].begin(), changes[index].end());
            ASSERT_FALSE(encoder->encodeFrame(frame(), MediaTime::make(static_cast<std::int64_t>(index) + 1, 30),
                                              MediaTime::make(1, 30), EncodeFrameOptions{false, changes[index]},
                                              handler));
            // Waits for the frame, so its sample is stored before the next one goes in and the
            // samples keep the order of the frames.
            encoder->completeFrames();
        }
        ASSERT_EQ(samples.size(), changes.size() + 1);
        EXPECT_FALSE(samples[0].changedRects) << "a key frame carries none";

        // The key frame's format serves the whole stream.
        StreamDecoder decoder(samples[0].formatDescription);
        std::optional<PixelBuffer> before = decoder.decode(*samples[0].dataBuffer);
        ASSERT_TRUE(before);
        std::size_t small = 0;
        for (std::size_t index = 1; index < samples.size(); ++index) {
            SCOPED_TRACE(testing::Message() << "picture " << index);
            std::optional<PixelBuffer> after = decoder.decode(*samples[index].dataBuffer);
            ASSERT_TRUE(after);
            // Must be set even for the frame in which nothing changed: an empty list says so, an
            // absent one says nothing.
            ASSERT_TRUE(samples[index].changedRects);
            const std::vector<PixelRect>& rects = *samples[index].changedRects;
            // Compares decoded pictures, not the painted ones. Lossy coding and the deblocking
            // filter can alter pixels outside the patch, and a viewer that redraws only the
            // rectangles would miss those.
            for (const auto& [x, y] : differingPixels(*before, *after)) {
                ASSERT_TRUE(covered(rects, x, y)) << "changed at " << x << "," << y;
            }
            std::int64_t area = 0;
            for (const PixelRect& rect : rects) {
                area += rect.area();
            }
            // A twentieth of 320 x 208 is 3328 pixels, 13 macroblocks. Multiplying instead of
            // dividing keeps it exact in integers.
            small += area * 20 <= std::int64_t{c.width} * c.height ? 1 : 0;
            before = std::move(after);
        }
        // At least 10 of the 19 pictures. Without this, rectangles that always cover the whole
        // picture would pass the check above.
        EXPECT_GE(small * 2, changes.size()) << small << " pictures with rectangles of at most a twentieth of it";
    }
}

TEST(X264EncoderBackendTest, CodesTextScrolledFurtherThanItsFastSearchAsMotion) {
    // A terminal below a band pages by four lines of 24 rows, further than the preset's search reaches:
    // coded as motion, each picture costs under a fifteenth of the screen coded anew (the key frame, about
    // a fortieth here); by the fast search alone, a sixth to a thirteenth.
    constexpr int width = 640;
    constexpr int height = 480;
    constexpr int band = 48;
    // Paints the page with line `first` at the top, under a band that stays. page(4) shows at row
    // 48 what page(0) has at row 144, 96 rows further down.
    const auto page = [](int first) {
        return paintedFrame(width, height, [first](int x, int y) {
            if (y < band) {
                return Colour{128, 128, 128};
            }
            const int line = first + (y - band) / 24;
            const int row = (y - band) % 24;
            // Spreads the cell's column and the line number over 32 bits, with unsigned
            // wrap-around. Lines therefore differ from each other, and a wrong shift finds no
            // match.
            const auto cell = static_cast<std::uint32_t>((x / 6) * 1000 + line) * 2654435761u;
            // Ink lies in rows 4 to 17 of a line, in about two of three cells. Each fifth row has
            // gaps at every third column, so rows within a line differ as well.
            const bool ink = row >= 4 && row < 18 && (cell >> 20) % 3 != 0 && (row % 5 != 0 || x % 3 != 0);
            return ink ? Colour{40, 40, 40} : Colour{235, 235, 235};
        });
    };
    X264EncoderBackend backend;
    const auto encoder = backend.createSession(settings(width, height), codecTypeH264, std::nullopt).session;
    ASSERT_TRUE(encoder);
    std::vector<std::size_t> sizes;
    const auto handler = [&sizes](std::optional<CodecError> error, const EncodedSample* sample) {
        ASSERT_FALSE(error);
        ASSERT_NE(sample, nullptr);
        sizes.push_back(sample->dataBuffer->size());
    };
    ASSERT_FALSE(
        encoder->encodeFrame(page(0), MediaTime::make(0, 30), MediaTime::make(1, 30), std::nullopt, handler));
    // Names the whole area under the band, as the application sees it: every line there is drawn
    // anew, and the encoder has to find the motion itself.
    const std::vector<PixelRect> text{{0, band, width, height - band}};
    for (int step = 1; step <= 4; ++step) {
        ASSERT_FALSE(encoder->encodeFrame(page(step * 4), MediaTime::make(step, 30), MediaTime::make(1, 30),
                                          EncodeFrameOptions{false, text}, handler));
    }
    // The sizes are complete only after this.
    encoder->completeFrames();
    // One key frame and four pages; a sample the handler turned down would be missing here.
    ASSERT_EQ(sizes.size(), 5U);
    for (std::size_t index = 1; index < sizes.size(); ++index) {
        // The same as size < key / 15 without the rounding of a division: a key frame of 30000
        // bytes allows less than 2000.
        EXPECT_LT(sizes[index] * 15, sizes[0])
            << "picture " << index << ": " << sizes[index] << " bytes, the key frame " << sizes[0];
    }
}

} // namespace
} // namespace orvant
