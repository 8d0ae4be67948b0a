#pragma once

#include "OrvantServerCore/ServerCapturePipeline.h"
#include "OrvantWebBridge/CapturePipeline.h"

#include <memory>

namespace orvant {

// The browser sessions' view of the host's capture pipeline of a provisioned display.
class DisplayCapturePipeline final : public CapturePipeline {
public:
    explicit DisplayCapturePipeline(std::shared_ptr<ServerCapturePipeline> pipeline);

    // Builds a pipeline in `environment` for every capture the coordinator starts.
    static CapturePipelineFactory factory(CaptureEnvironment environment = CaptureEnvironment::system());

    asio::awaitable<void> start() override;
    asio::awaitable<void> stop() override;
    void stopSync() override;
    bool isAlive() const override;
    void requestKeyFrame(bool force) override;
    void markPointerActivity() override;
    void setShowServerCursor(bool show) override;
    void setOnAccessUnit(AccessUnitHandler handler) override;
    void setOnAudioChunk(AudioChunkHandler handler) override;

private:
    const std::shared_ptr<ServerCapturePipeline> pipeline_;
};

} // namespace orvant
