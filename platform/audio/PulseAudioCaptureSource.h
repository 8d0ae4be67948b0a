#pragma once

#include "platform/audio/AudioCaptureSource.h"

#include <string>

namespace orvant::audio {

// Records the monitor of PulseAudio's default sink as float32 48 kHz stereo in fragments of about 10 ms.
// An unreachable server means no audio: logged once for the process, and start() gives none.
class PulseAudioCaptureSource final : public AudioCaptureSource {
public:
    // `server` as PulseAudio names servers ("unix:/path/native"); empty for the user's own.
    explicit PulseAudioCaptureSource(std::string server = {});

    std::unique_ptr<AudioCaptureStream> start(runtime::SerialQueue queue,
                                              std::weak_ptr<AudioCaptureDelegate> delegate,
                                              runtime::Clock& clock) override;

private:
    std::string server_;
};

} // namespace orvant::audio
