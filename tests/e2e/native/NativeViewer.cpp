// A native viewer made of the client libraries (control connection, handshake, media bind, the viewer's
// decoder), driven by the end-to-end tests over JSON lines:
//   orvant-e2e-native-viewer --port CONTROL_PORT --fingerprint SHA256_HEX --password PASSWORD
// It pins the host's certificate, logs in and binds media, prints {"login": "accepted", ...} (or
// {"login": "refused", "error": ...} and exits 3), then {"picture": {"width", "height"}} once one is
// decoded, {"clipboard": TEXT} for clipboard text from the host, and answers each command on standard
// input with {"done": NAME}:
//   {"sample": [[x, y], ...]}       -> {"samples": [[r, g, b], ...]} at fractions of the latest picture
//   {"click": [x, y]}               a move there and a left click
//   {"type": "text"}                lower-case letters as key presses (HID usages)
//   {"clipboard": "text"}           the viewer's clipboard text to the host
//   {"file": {"name": N, "base64": B}}
// It ends when standard input closes.
#include "platform/runtime/RunBlocking.h"
#include "protocol/ClipboardMessage.h"
#include "protocol/FileTransferMessage.h"
#include "protocol/KeyboardInputEvent.h"
#include "protocol/PointerInputEvent.h"
#include "security/Base64.h"
#include "security/CertificateFingerprint.h"
#include "session/testing/ViewerClient.h"
#include "session/testing/ViewerScreen.h"
#include "transport/OVTLSParameters.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvant {
namespace {

using Json = nlohmann::json;

// Commands are answered on the main thread while the reader threads report on their own, so the
// lock keeps each JSON line whole.
std::mutex outputLock;
void print(const Json& line) {
    std::lock_guard guard(outputLock);
    // dump() without an indent escapes line breaks inside strings, so one value is one line. The
    // flush in endl lets a driver reading through a pipe see it at once.
    std::cout << line.dump() << std::endl;
}

// Port 0 and an empty fingerprint stand for "not given", which parse() turns into a usage error.
// An empty password is let through to the login.
struct Arguments {
    std::uint16_t port = 0;
    std::string fingerprint;
    std::string password;
};

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    // Arguments are taken as name and value pairs; the i + 1 bound keeps the value inside argv.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--port") {
            arguments.port = static_cast<std::uint16_t>(std::stoul(value));
        } else if (name == "--fingerprint") {
            arguments.fingerprint = value;
        } else if (name == "--password") {
            arguments.password = value;
        } else {
            return std::nullopt;
        }
    }
    if (arguments.port == 0 || arguments.fingerprint.empty()) {
        return std::nullopt;
    }
    return arguments;
}

// Adding 0.5 makes the truncating cast round to nearest: 254.6 becomes 255. Clamping comes first,
// so the sum is at most 255.5 and still fits in a byte.
std::uint8_t clampToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
}

// The colour at fractions of the picture's width and height.
Json colourOf(const PixelBuffer& picture, double across, double down) {
    // The cap at 0.999 keeps the index inside the picture: a fraction of 1.0 on a width of 1280
    // gives 1278, not 1280.
    const auto x = static_cast<std::size_t>(std::clamp(across, 0.0, 0.999) * picture.width());
    const auto y = static_cast<std::size_t>(std::clamp(down, 0.0, 0.999) * picture.height());
    if (picture.format() == PixelFormat::bgra) {
        // Bytes are stored blue first, so they are picked in reverse to answer in red, green, blue
        // order.
        const std::uint8_t* pixel = picture.data(0) + y * picture.stride(0) + x * 4;
        return Json::array({pixel[2], pixel[1], pixel[0]});
    }
    // Limited-range BT.709, as the host's encoder writes it.
    const double luma = (picture.data(0)[y * picture.stride(0) + x] - 16) * 255.0 / 219.0;
    // Every other format is read as two planes, with one interleaved Cb and Cr pair for each 2 by
    // 2 block. At x = 5 the offset is 5 / 2 * 2 = 4, the pair shared with x = 4.
    const std::uint8_t* chroma = picture.data(1) + (y / 2) * picture.stride(1) + (x / 2) * 2;
    const double cb = (chroma[0] - 128) * 255.0 / 224.0;
    const double cr = (chroma[1] - 128) * 255.0 / 224.0;
    // Chroma bytes of 128 make cb and cr zero, leaving a grey: a luma byte of 126 becomes 110 *
    // 255 / 219, about 128.1, so the answer is 128 three times. Strong colours can leave the byte
    // range, hence the clamping.
    return Json::array({clampToByte(luma + 1.5748 * cr), clampToByte(luma - 0.1873 * cb - 0.4681 * cr),
                        clampToByte(luma + 1.8556 * cb)});
}

void printPictureSize(const PixelBuffer& picture) {
    print({{"picture", {{"width", picture.width()}, {"height", picture.height()}}}});
}

// Wraps the client for use by three threads: the main one sends commands, one reads media and one
// reads control frames. Calls go in the order logIn, bindMedia, then reading and sending, and
// close() at the end.
class Viewer {
public:
    Viewer(const Arguments& arguments)
        : client_(arguments.port, OVTLSParameters::client(CertificateFingerprint::fromHex(arguments.fingerprint))) {}

    void close() { client_.close(); }

    ClientHandshakeResult logIn(std::string password) {
        return client_.logIn("End-to-end viewer", std::move(password), testing::viewerDisplay(1280, 720, 20'000, 30));
    }

    // Needs the result of a successful logIn. The first media packet is taken as the host's reply
    // and consumed here, before the media reader starts, so the screen does not receive it. A
    // connection that ends before replying also counts as refused.
    bool bindMedia(const ClientHandshakeResult& handshake) {
        client_.openMedia(handshake);
        std::optional<MediaPacket> reply = nextPacket();
        return reply && reply->type() == MediaPacketType::bindAccepted;
    }

    // None once the media connection has ended, also when the host went away.
    std::optional<MediaPacket> nextPacket() {
        try {
            return client_.media->packets()->nextBlocking();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::optional<ControlFrame> nextControlFrame() {
        // The lambda keeps its own copy of the pointer for as long as the receive runs. Anything
        // thrown during the wait comes back as an empty result, which ends readControl.
        auto channel = client_.io;
        try {
            return runtime::runBlocking<ControlFrame>(
                [channel](std::stop_token token) { return channel->receive(token); }, std::chrono::hours(1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    void send(ControlMessageType type, Bytes payload) { client_.send(type, std::move(payload)); }

private:
    testing::ViewerClient client_;
};

// Maps 0 to 1 onto the whole 32-bit range, so 0.5 becomes 2147483647. Clamping keeps the cast
// within range for fractions outside the picture.
std::uint32_t normalised(double fraction) {
    return static_cast<std::uint32_t>(std::clamp(fraction, 0.0, 1.0) * 4294967295.0);
}

// The mask gives the buttons held once the event has happened: 1 with the press, 0 with the move
// and the release.
void sendPointer(Viewer& viewer, PointerEventKind kind, const Json& at, std::uint16_t mask) {
    PointerInputEvent event;
    event.kind = kind;
    event.normalizedX = normalised(at.at(0).get<double>());
    event.normalizedY = normalised(at.at(1).get<double>());
    event.button = PointerButton::left;
    event.buttonMask = mask;
    viewer.send(ControlMessageType::inputPointer, event.encodeTLV());
}

// Each letter is pressed and released before the next, so "ab" makes four events. Letters are
// checked as they are reached: "aB" sends both events for "a" before it throws.
void typeLetters(Viewer& viewer, const std::string& text) {
    for (const char letter : text) {
        if (letter < 'a' || letter > 'z') {
            throw std::invalid_argument("only lower-case letters are typed");
        }
        for (const bool down : {true, false}) {
            KeyboardInputEvent event;
            // The keyboard page's letters start at usage 4 ("a").
            event.hidUsage = static_cast<std::uint16_t>(0x04 + (letter - 'a'));
            event.isDown = down;
            // Only the press carries text; the release is identified by its usage alone.
            if (down) {
                event.characters = std::string(1, letter);
            }
            viewer.send(ControlMessageType::inputKeyboard, event.encodeTLV());
        }
    }
}

void perform(Viewer& viewer, testing::ViewerScreen& screen, const Json& command) {
    // The first key found decides the command. Sampling returns early because its answer is the
    // samples line, without a "done".
    if (command.contains("sample")) {
        Json samples = Json::array();
        for (const Json& point : command.at("sample")) {
            Json colour;
            // The colour is copied out inside the callback, so no reference to the picture is
            // kept. Each point is a separate read while media keeps arriving, so the points of one
            // command may come from different pictures.
            screen.read([&](const PixelBuffer& picture) {
                colour = colourOf(picture, point.at(0).get<double>(), point.at(1).get<double>());
            });
            samples.push_back(colour);
        }
        print({{"samples", samples}});
        return;
    }
    std::string name;
    if (command.contains("click")) {
        const Json& at = command.at("click");
        // The move goes first so that the pointer is already in place when the button goes down.
        sendPointer(viewer, PointerEventKind::absoluteMove, at, 0);
        sendPointer(viewer, PointerEventKind::buttonDown, at, 1);
        sendPointer(viewer, PointerEventKind::buttonUp, at, 0);
        name = "click";
    } else if (command.contains("type")) {
        typeLetters(viewer, command.at("type").get<std::string>());
        name = "type";
    } else if (command.contains("clipboard")) {
        const std::string text = command.at("clipboard").get<std::string>();
        viewer.send(ControlMessageType::clipboardData,
                    ClipboardMessage{ClipboardFormat::text, Bytes(text.begin(), text.end())}.encodeTLV());
        name = "clipboard";
    } else if (command.contains("file")) {
        const Json& file = command.at("file");
        FileTransferMessage message{file.at("name").get<std::string>(),
                                    base64::decodeStrict(file.at("base64").get<std::string>()).value()};
        viewer.send(ControlMessageType::fileTransfer, message.encodeTLV());
        name = "file";
    } else {
        throw std::invalid_argument("unknown command");
    }
    // Printed once the sends have returned. Nothing here waits for the host to act, so a test has
    // to look for the effect itself.
    print({{"done", name}});
}

void readMedia(Viewer& viewer, testing::ViewerScreen& screen) {
    while (std::optional<MediaPacket> packet = viewer.nextPacket()) {
        screen.receive(*packet);
    }
}

void readControl(Viewer& viewer) {
    while (std::optional<ControlFrame> frame = viewer.nextControlFrame()) {
        // The header holds the type as a plain number, so the enum is cast for the comparison.
        // Other frame types are read and dropped so that later clipboard frames are reached.
        if (frame->header().type != static_cast<std::uint16_t>(ControlMessageType::clipboardData)) {
            continue;
        }
        const ClipboardMessage message = ClipboardMessage::decodeTLV(frame->payload());
        if (message.format == ClipboardFormat::text) {
            print({{"clipboard", std::string(message.data.begin(), message.data.end())}});
        }
    }
}

int runViewer(const Arguments& arguments) {
    Viewer viewer(arguments);
    // Optional because the result is made inside the try block but needed after it.
    std::optional<ClientHandshakeResult> handshake;
    try {
        handshake.emplace(viewer.logIn(arguments.password));
    } catch (const std::exception& error) {
        // Any exception from the login lands here, so a failed connection is reported as refused
        // too, with its own text.
        print({{"login", "refused"}, {"error", error.what()}});
        return 3;
    }
    if (!viewer.bindMedia(*handshake)) {
        print({{"login", "accepted"}, {"media", "refused"}});
        return 4;
    }
    print({{"login", "accepted"}, {"media", "bound"}});
    // Declared before the threads that use it: locals are destroyed in reverse order, so both
    // threads are joined before the screen and the viewer go.
    testing::ViewerScreen screen(printPictureSize);
    // The reader ignores the jthread's stop token and returns only when its connection ends. That
    // is why the connections are closed before this scope ends and the destructors join.
    std::jthread media([&] { readMedia(viewer, screen); });
    std::jthread control([&] { readControl(viewer); });
    std::string line;
    while (std::getline(std::cin, line)) {
        perform(viewer, screen, Json::parse(line));
    }
    // The readers end with their connections.
    viewer.close();
    return 0;
}

} // namespace
} // namespace orvant

// Exits with 2 for unusable arguments and 1 for an exception that reaches this point; 0, 3 and 4
// come from runViewer. Usage and failure texts go to standard error, which leaves standard output
// to the JSON lines.
int main(int argc, char** argv) {
    const std::optional<orvant::Arguments> arguments = orvant::parse(argc, argv);
    if (!arguments) {
        std::cerr << "usage: orvant-e2e-native-viewer --port PORT --fingerprint SHA256_HEX --password PASSWORD\n";
        return 2;
    }
    try {
        return orvant::runViewer(*arguments);
    } catch (const std::exception& error) {
        std::cerr << "the viewer failed: " << error.what() << "\n";
        return 1;
    }
}
