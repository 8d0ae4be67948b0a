#include "OrvantInput/InputGeometry.h"
#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"

#include <cstdlib>

namespace orvant {

namespace {

constexpr double reconfigurationSpacingSeconds = 3;
constexpr std::int64_t sizeTolerance = 31;

} // namespace

asio::awaitable<void> WebSessionCoordinator::handleResize(CaptureRequest request) {
    std::shared_ptr<ProvisionedDisplay> display;
    std::optional<SessionOffer> offer;
    {
        std::lock_guard guard(lock_);
        display = sharedDisplay_;
        offer = sharedOffer_;
    }
    // A resize never starts a capture by itself.
    if (!display)
        co_return;
    const std::uint16_t scale = CaptureGeometry::requestedScale(request.scaleNumerator, request.scaleDenominator);
    const bool isVirtual = display->backend().kind() == ProvisionedDisplayBackend::Kind::virtualClientNative;
    const CaptureGeometry::PixelSize target = CaptureGeometry::roundedSize(request.width, request.height);
    const double now = uptimeSeconds(clock_);
    bool reconfigure = false;
    {
        std::lock_guard guard(lock_);
        const std::optional<SessionOffer>& current = sharedOffer_;
        bool unchanged = false;
        if (isVirtual) {
            unchanged = current &&
                        std::abs(static_cast<std::int64_t>(current->pixelWidth()) - target.width) <= sizeTolerance &&
                        std::abs(static_cast<std::int64_t>(current->pixelHeight()) - target.height) <= sizeTolerance &&
                        current->scaleFactor() == scale;
        } else {
            // The physical display keeps its size: only the stream's scale can change.
            unchanged = !current || current->scaleFactor() == scale;
        }
        if (unchanged) {
            pendingResize_.reset();
        } else if (now - lastResizeReconfigurationUptime_ >= reconfigurationSpacingSeconds) {
            lastResizeReconfigurationUptime_ = now;
            reconfigure = true;
            pendingResize_.reset();
        } else {
            // Within the spacing: the latest such request is applied once the interval is over.
            pendingResize_ = request;
        }
    }
    if (!reconfigure) {
        std::shared_ptr<CapturePipeline> pipeline;
        {
            std::lock_guard guard(lock_);
            pipeline = sharedPipeline_;
        }
        if (pipeline)
            pipeline->requestKeyFrame(false);
        schedulePendingResize();
        co_return;
    }
    const char* failureText = nullptr;
    if (isVirtual) {
        webLog.info("Reconfiguring virtual display on resize: {}x{} scale={}", target.width, target.height, scale);
        failureText = "Failed to reconfigure virtual display on resize: {}";
    } else {
        webLog.info("Reconfiguring physical display stream for scale change: {}x -> {}x",
                    offer ? offer->scaleFactor() : 0, scale);
        failureText = "Failed to reconfigure physical display on scale change: {}";
    }
    co_await stopCaptureForReconfiguration();
    try {
        const CaptureRun run = co_await ensureCaptureStarted(request, std::nullopt, {});
        run.pipeline->requestKeyFrame(true);
    } catch (const std::exception& error) {
        webLog.error(fmt::runtime(failureText), error.what());
    }
}

void WebSessionCoordinator::schedulePendingResize() {
    double waitSeconds = 0;
    {
        std::lock_guard guard(lock_);
        if (!pendingResize_ || pendingResizeTask_)
            return;
        waitSeconds = std::max(0.0, lastResizeReconfigurationUptime_ + reconfigurationSpacingSeconds -
                                        uptimeSeconds(clock_));
        pendingResizeTask_ = true;
    }
    spawn(std::bind_front(&WebSessionCoordinator::runPendingResize, weak_from_this(), &clock_,
                          std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::duration<double>(waitSeconds))));
}

asio::awaitable<void> WebSessionCoordinator::runPendingResize(std::weak_ptr<WebSessionCoordinator> weak,
                                                              runtime::Clock* clock, std::chrono::nanoseconds wait,
                                                              std::stop_token token) {
    co_await clock->sleep(wait, token);
    const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
    if (!self)
        co_return;
    std::optional<CaptureRequest> request;
    {
        std::lock_guard guard(self->lock_);
        self->pendingResizeTask_ = false;
        if (self->isStopped_)
            co_return;
        request = std::exchange(self->pendingResize_, std::nullopt);
    }
    if (request)
        co_await self->handleResize(*request);
}

} // namespace orvant
