/*
 * Builds a capture pipeline for a display and shares ownership of that display for as long as the
 * capture exists.
 */
#include "OrvantServerCore/PipelineCapture.h"

namespace orvant {

// display_ is declared before pipeline_, so it is already set when *display_ is read here.
PipelineCapture::PipelineCapture(std::shared_ptr<ProvisionedDisplay> display, const SessionOffer& offer,
                                 CaptureEnvironment environment)
    : display_(std::move(display))
    , pipeline_(ServerCapturePipeline::create(*display_, offer, false, std::move(environment))) {}

std::shared_ptr<NativeCapture> PipelineCapture::make(std::shared_ptr<ProvisionedDisplay> display,
                                                     SessionOffer offer) {
    return std::make_shared<PipelineCapture>(std::move(display), offer);
}

} // namespace orvant
