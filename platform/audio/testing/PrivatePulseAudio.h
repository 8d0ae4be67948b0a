#pragma once

#include "platform/system/ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvant::audio::testing {

// A PulseAudio server of the test's own, on a socket in a temporary folder, whose only (and so default)
// sink is a null sink named "test" at 48 kHz stereo. Never the user's server: code under test reaches it
// through its address.
class PrivatePulseAudio {
public:
    PrivatePulseAudio();
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // The server's address as PulseAudio names it.
    const std::string& server() const { return server_; }
    // Plays interleaved stereo float samples at 48 kHz into the sink; returns once they have played.
    void play(const std::vector<float>& interleaved) const;

private:
    std::filesystem::path directory_;
    std::string server_;
    std::optional<system::ChildProcess> daemon_;
};

} // namespace orvant::audio::testing
