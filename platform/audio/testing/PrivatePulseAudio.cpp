/*
 * Runs a PulseAudio daemon as a child process inside a fresh temporary folder and plays test sound
 * into it. The constructor returns only once a client stream has opened, so code that holds the
 * object can connect at once; otherwise it cleans up and throws with the daemon's log. Playback
 * uses PulseAudio's blocking simple API over the same socket address, and the destructor drops the
 * process before the folder.
 */
#include "platform/audio/testing/PrivatePulseAudio.h"

#include <chrono>
#include <csignal>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <stdexcept>
#include <thread>

namespace orvant::audio::testing {

using namespace std::chrono_literals;

PrivatePulseAudio::PrivatePulseAudio() {
    // mkdtemp replaces the X's in place, so this must be a writable array; the finished name is
    // read back from it.
    char pattern[] = "/tmp/orvant-pulse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("private PulseAudio: no temporary folder");
    }
    directory_ = pattern;
    const std::filesystem::path socket = directory_ / "native";
    server_ = "unix:" + socket.string();
    // -n skips the default startup script, so only the modules given with -L are loaded; the
    // negative idle time keeps the daemon up while no client is connected.
    system::ChildProcessLaunch launch{
        "/usr/bin/pulseaudio",
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr", "-L",
         "module-null-sink sink_name=test rate=48000 channels=2", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()}};
    // Its runtime, state and cookie files stay in the folder; no session bus (one started for the test
    // display would be shared, and its name taken by the first server) and no X display.
    launch.environment = {{"PULSE_RUNTIME_PATH", directory_.string()},
                          {"XDG_RUNTIME_DIR", directory_.string()},
                          {"HOME", directory_.string()},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (directory_ / "no-bus").string()},
                          {"DISPLAY", ""}};
    launch.endWithParent = true;
    // Its few lines of log say why when it does not come up.
    launch.captureOutput = true;
    daemon_ = system::ChildProcess::start(launch);
    // A real process that takes a moment: up once its socket takes a connection.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline;) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        int error = 0;
        // Opening a playback stream proves more than a socket file would: the server answers and
        // has a sink that takes this format.
        if (pa_simple* probe = pa_simple_new(server_.c_str(), "Orvant test", PA_STREAM_PLAYBACK, "test",
                                             "probe", &spec, nullptr, nullptr, &error)) {
            pa_simple_free(probe);
            return;
        }
        // A daemon that has already exited will not come up, so the rest of the ten seconds is not
        // waited out.
        if (!daemon_->isRunning()) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // A daemon that runs but never answered is told to end before its output is gathered.
    if (daemon_->isRunning()) {
        ::kill(daemon_->pid(), SIGTERM);
    }
    const auto output = daemon_->communicate();
    const std::string log = "status " + std::to_string(output.exitStatus) + ": " + output.standardError;
    // The destructor does not run for an object whose constructor throws, so the process and the
    // folder are let go here.
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    throw std::runtime_error("private PulseAudio: the server did not come up: " + log);
}

PrivatePulseAudio::~PrivatePulseAudio() {
    // The process goes before the folder that holds its socket and state. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void PrivatePulseAudio::play(const std::vector<float>& interleaved) const {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    pa_simple* player = pa_simple_new(server_.c_str(), "Orvant test", PA_STREAM_PLAYBACK, "test", "tone",
                                      &spec, nullptr, nullptr, &error);
    if (player == nullptr) {
        throw std::runtime_error(std::string("private PulseAudio: no player: ") + pa_strerror(error));
    }
    // A write returns once the samples are handed over, so the drain waits until they have played.
    // If the write fails the drain is skipped, and error still holds the write's code.
    const bool played =
        pa_simple_write(player, interleaved.data(), interleaved.size() * sizeof(float), &error) == 0 &&
        pa_simple_drain(player, &error) == 0;
    // Freed before the throw, so the connection is closed on both paths.
    pa_simple_free(player);
    if (!played) {
        throw std::runtime_error(std::string("private PulseAudio: playing failed: ") + pa_strerror(error));
    }
}

} // namespace orvant::audio::testing
