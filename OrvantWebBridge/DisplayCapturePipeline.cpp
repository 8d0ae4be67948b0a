#include "OrvantWebBridge/DisplayCapturePipeline.h"

namespace orvant {

DisplayCapturePipeline::DisplayCapturePipeline(std::shared_ptr<ServerCapturePipeline> pipeline)
    : pipeline_(std::move(pipeline)) {}

CapturePipelineFactory DisplayCapturePipeline::factory(CaptureEnvironment environment) {
    return [environment](std::shared_ptr<ProvisionedDisplay> display, const SessionOffer& offer,
                         bool showsCursor) -> std::shared_ptr<CapturePipeline> {
        return std::make_shared<DisplayCapturePipeline>(
            ServerCapturePipeline::create(*display, offer, showsCursor, environment));
    };
}

asio::awaitable<void> DisplayCapturePipeline::start() {
    co_await pipeline_->start();
}

asio::awaitable<void> DisplayCapturePipeline::stop() {
    co_await pipeline_->stop();
}

void DisplayCapturePipeline::stopSync() {
    pipeline_->stopSync();
}

bool DisplayCapturePipeline::isAlive() const {
    return pipeline_->isAlive();
}

void DisplayCapturePipeline::requestKeyFrame(bool force) {
    pipeline_->requestKeyFrame(force);
}

void DisplayCapturePipeline::markPointerActivity() {
    pipeline_->markPointerActivity();
}

void DisplayCapturePipeline::setShowServerCursor(bool show) {
    pipeline_->setShowServerCursor(show);
}

void DisplayCapturePipeline::setOnAccessUnit(AccessUnitHandler handler) {
    if (!handler) {
        pipeline_->setOnAccessUnit(nullptr);
        return;
    }
    pipeline_->setOnAccessUnit([handler = std::move(handler)](const AccessUnitResult& result) {
        if (const auto* unit = std::get_if<EncodedAccessUnit>(&result)) {
            handler(unit, nullptr);
        } else if (const auto* encoder = std::get_if<VideoEncoderError>(&result)) {
            // A frame the encoder dropped to keep up is no failure of the stream: nothing to restart.
            if (encoder->errorCase() == VideoEncoderErrorCase::encodeFailed && encoder->status() == 0)
                return;
            handler(nullptr, std::make_exception_ptr(*encoder));
        } else {
            handler(nullptr, std::make_exception_ptr(std::get<ServerCaptureError>(result)));
        }
    });
}

void DisplayCapturePipeline::setOnAudioChunk(AudioChunkHandler handler) {
    pipeline_->setOnAudioChunk(std::move(handler));
}

} // namespace orvant
