// The performance harness's native viewers: each decodes what it receives and prints one line per picture,
// "F MICROSECONDS CODE" (CLOCK_REALTIME when the picture came out of the decoder, and the number the scene
// drawer's marker spells in it, -1 when the marker is not one of its colours); the native protocol's viewer
// first prints "M PORT", the host's media port it bound to.
//
//   orvant-bench-viewer orvant PORT PASSWORD WIDTH HEIGHT FINGERPRINT
//                                         the host's native protocol on 127.0.0.1:PORT, through the viewer-side
//                                         libraries and decoder, the host's certificate pinned by its SHA-256
//   orvant-bench-viewer flv PORT                            H.264 in an FLV stream from one TCP connection
//                                                           accepted on 127.0.0.1:PORT (0: any free port);
//                                                           prints "listening PORT" once it listens
// It runs until the stream ends or its standard input closes; a failure of the run (login, connection, the
// media channel's overflow) is one "orvant-bench-viewer: TEXT" line on standard error and exit status 1.
#include "platform/runtime/CHandle.h"
#include "session/testing/ViewerClient.h"
#include "session/testing/ViewerStreamDecoder.h"
#include "transport/OVTLSParameters.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::int64_t realtimeMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Where the marker's three blocks are sampled, as fractions of a 1920x1080 picture.
constexpr double markerX[3] = {40.0 / 1920, 104.0 / 1920, 168.0 / 1920};
constexpr double markerY = 40.0 / 1080;

// One block's colour from video-range YCbCr: three bits, red, green and blue full or off; -1 if unclear.
int colourBits(int y, int cb, int cr) {
    const double luma = 1.164 * (y - 16);
    const double rgb[3] = {luma + 1.596 * (cr - 128), luma - 0.813 * (cr - 128) - 0.391 * (cb - 128),
                           luma + 2.018 * (cb - 128)};
    int bits = 0;
    for (int i = 0; i < 3; ++i) {
        if (rgb[i] > 170)
            bits |= 1 << i;
        else if (rgb[i] > 85)
            return -1;
    }
    return bits;
}

std::mutex printing;

void report(int code) {
    const std::int64_t now = realtimeMicroseconds();
    std::lock_guard guard(printing);
    std::printf("F %lld %d\n", static_cast<long long>(now), code);
    std::fflush(stdout);
}

// Chroma as NV12 (interleaved) or I420 (two planes).
template <class Sample> int markerCode(int width, int height, Sample sample) {
    int code = 0;
    for (int block = 0; block < 3; ++block) {
        const int x = static_cast<int>(markerX[block] * width);
        const int y = static_cast<int>(markerY * height);
        const auto [luma, cb, cr] = sample(x, y);
        const int bits = colourBits(luma, cb, cr);
        if (bits < 0)
            return -1;
        code |= bits << (3 * block);
    }
    return code;
}

void quitWhenStandardInputCloses() {
    std::thread([] {
        std::string ignored;
        while (std::getline(std::cin, ignored)) {
        }
        // Not exit(): destroying the process's objects under the main thread, which still uses them,
        // crashed the viewer whenever its input closed in the middle of a run.
        std::fflush(stdout);
        std::_Exit(0);
    }).detach();
}

struct PictureReport {
    void operator()(orvant::DecoderOutput output) const {
        const auto* frame = std::get_if<orvant::DecodedVideoFrame>(&output);
        if (!frame)
            return;
        const orvant::PixelBuffer& picture = frame->pixelBuffer;
        report(markerCode(picture.width(), picture.height(), [&picture](int x, int y) {
            const std::uint8_t* chroma = picture.data(1) + (y / 2) * picture.stride(1) + (x / 2) * 2;
            return std::tuple<int, int, int>{picture.data(0)[y * picture.stride(0) + x], chroma[0], chroma[1]};
        }));
    }
};

int watchOrvant(std::uint16_t port, const std::string& password, std::uint32_t width, std::uint32_t height,
                std::string fingerprint) {
    using namespace orvant;
    std::erase(fingerprint, ':');
    testing::ViewerClient viewer(port, OVTLSParameters::client(CertificateFingerprint::fromHex(fingerprint)));
    const ClientHandshakeResult handshake =
        viewer.logIn("Bench viewer", password, testing::viewerDisplay(width, height));
    viewer.openMedia(handshake);
    {
        std::lock_guard guard(printing);
        std::printf("M %u\n", static_cast<unsigned>(handshake.ready.mediaPort()));
        std::fflush(stdout);
    }

    testing::ViewerStreamDecoder decoder{PictureReport{}};
    for (;;) {
        std::optional<MediaPacket> packet = viewer.media->packets()->nextBlocking(std::stop_token{});
        if (!packet)
            return 0;
        decoder.receive(*packet);
    }
}

int acceptOne(std::uint16_t port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
        std::perror("orvant-bench-viewer: listen");
        std::exit(1);
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("listening %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    const int connection = accept(listener, nullptr, nullptr);
    close(listener);
    return connection;
}

// Reads exactly `size` bytes; false when the stream ends first.
bool readExactly(int connection, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(connection, data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void reportPicture(const AVFrame& frame) {
    report(markerCode(frame.width, frame.height, [&frame](int x, int y) {
        return std::tuple<int, int, int>{frame.data[0][y * frame.linesize[0] + x],
                                         frame.data[1][(y / 2) * frame.linesize[1] + x / 2],
                                         frame.data[2][(y / 2) * frame.linesize[2] + x / 2]};
    }));
}

// An FLV stream rather than raw Annex B: each tag carries its length, so a picture is decoded the moment
// its last byte arrives, where a parser of a raw stream holds it until the next picture begins.
int watchFlv(std::uint16_t port) {
    using CodecContext = orvant::runtime::CHandle<AVCodecContext, avcodec_free_context>;
    using Packet = orvant::runtime::CHandle<AVPacket, av_packet_free>;
    using Frame = orvant::runtime::CHandle<AVFrame, av_frame_free>;
    const int connection = acceptOne(port);
    std::uint8_t header[13];
    if (!readExactly(connection, header, sizeof header) || std::memcmp(header, "FLV", 3) != 0)
        return 1;
    CodecContext context;
    const Packet packet(av_packet_alloc());
    const Frame frame(av_frame_alloc());
    std::vector<std::uint8_t> body;
    for (;;) {
        std::uint8_t tag[11];
        if (!readExactly(connection, tag, sizeof tag))
            return 0;
        body.resize(bigEndian(tag + 1, 3) + 4); // the data, then the size of the tag before
        if (!readExactly(connection, body.data(), body.size()))
            return 0;
        constexpr std::uint8_t videoTag = 9;
        if (tag[0] != videoTag || body.size() < 9 || (body[0] & 0x0f) != 7)
            continue; // not AVC video
        const std::uint8_t* payload = body.data() + 5;
        const std::size_t length = body.size() - 9;
        if (body[1] == 0) { // the decoder configuration record
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            context.reset(avcodec_alloc_context3(codec));
            context.get()->flags |= AV_CODEC_FLAG_LOW_DELAY;
            context.get()->extradata =
                static_cast<std::uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(context.get()->extradata, payload, length);
            context.get()->extradata_size = static_cast<int>(length);
            if (avcodec_open2(context.get(), codec, nullptr) != 0)
                return 1;
            continue;
        }
        if (body[1] != 1 || !context)
            continue;
        if (av_new_packet(packet.get(), static_cast<int>(length)) != 0)
            return 1;
        std::memcpy(packet.get()->data, payload, length);
        const int sent = avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent != 0)
            continue;
        while (avcodec_receive_frame(context.get(), frame.get()) == 0)
            reportPicture(*frame.get());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    quitWhenStandardInputCloses();
    try {
        if (mode == "orvant" && argc == 7)
            return watchOrvant(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3],
                               static_cast<std::uint32_t>(std::atoi(argv[4])),
                               static_cast<std::uint32_t>(std::atoi(argv[5])), argv[6]);
        if (mode == "flv" && argc == 3)
            return watchFlv(static_cast<std::uint16_t>(std::atoi(argv[2])));
    } catch (const std::exception& error) {
        // A failed run, not a crash: a refused login, a lost host, or the media channel's overflow when
        // decoding falls behind; the harness counts the session as failed and shows this line.
        std::fprintf(stderr, "orvant-bench-viewer: %s\n", error.what());
        return 1;
    }
    std::cerr << "usage: orvant-bench-viewer orvant PORT PASSWORD WIDTH HEIGHT FINGERPRINT | flv PORT\n";
    return 2;
}
