#pragma once

#include "OrvantServerCore/CaptureEnvironment.h"
#include "OrvantServerCore/NativeCapture.h"
#include "OrvantServerCore/ServerCapturePipeline.h"

namespace orvant {

// A native session's capture: the capture pipeline of its display, without the pointer drawn in (the
// viewer draws its own).
class PipelineCapture final : public NativeCapture {
public:
    // Throws what building the pipeline throws.
    PipelineCapture(std::shared_ptr<ProvisionedDisplay> display, const SessionOffer& offer,
                    CaptureEnvironment environment = CaptureEnvironment::system());

    boost::asio::awaitable<void> start() override { return pipeline_->start(); }
    std::shared_ptr<OVAsyncStream<AccessUnitResult>> accessUnits() override { return pipeline_->accessUnits(); }
    void requestKeyFrame(bool force) override { pipeline_->requestKeyFrame(force); }
    void stopSync() override { pipeline_->stopSync(); }

    // The factory the native server uses unless told otherwise.
    static std::shared_ptr<NativeCapture> make(std::shared_ptr<ProvisionedDisplay> display, SessionOffer offer);

private:
    // The pipeline captures this display: it lives as long as the pipeline.
    std::shared_ptr<ProvisionedDisplay> display_;
    std::shared_ptr<ServerCapturePipeline> pipeline_;
};

} // namespace orvant
