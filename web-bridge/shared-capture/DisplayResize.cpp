/*
 * Decides whether a browser's resize is worth making the shared capture again. handle compares the
 * request with the current offer and then reconfigures, postpones or only asks for a key frame. A
 * postponed request waits in pending_ until a single delayed task passes it back through handle,
 * where it is judged afresh. lock_ covers only the decision, and the slow stop and start run after
 * it is released.
 */
#include "web-bridge/shared-capture/DisplayResize.h"

#include "web-bridge/sessions/WebSessionLog.h"

#include <cstdlib>

namespace orvant {

namespace {

constexpr std::chrono::seconds reconfigurationSpacing{3};
// Sizes mostly move in steps of 16, so one step is ignored and two count: from 1920, a target of
// 1904 is unchanged, but 1888 differs by 32.
constexpr std::int64_t sizeTolerance = 31;

} // namespace

std::shared_ptr<DisplayResize> DisplayResize::create(std::shared_ptr<SharedCapture> capture, runtime::Clock& clock,
                                                     runtime::Executor executor) {
    // The constructor is private, so std::make_shared couldn't call it.
    return std::shared_ptr<DisplayResize>(new DisplayResize(std::move(capture), clock, std::move(executor)));
}

DisplayResize::DisplayResize(std::shared_ptr<SharedCapture> capture, runtime::Clock& clock, runtime::Executor executor)
    : capture_(std::move(capture))
    , clock_(clock)
    , executor_(std::move(executor)) {}

void DisplayResize::request(CaptureRequest request) {
    // The task gets a weak pointer, so a request still queued when the object goes away is
    // dropped.
    runtime::Task::spawn(executor_, std::bind_front(&DisplayResize::runRequest, weak_from_this(), request));
}

asio::awaitable<void> DisplayResize::runRequest(std::weak_ptr<DisplayResize> weak, CaptureRequest request,
                                                std::stop_token) {
    if (auto self = weak.lock())
        co_await self->handle(request);
}

asio::awaitable<void> DisplayResize::handle(CaptureRequest request) {
    const std::shared_ptr<ProvisionedDisplay> display = capture_->display();
    const std::optional<SessionOffer> offer = capture_->offer();
    // A resize never starts a capture by itself.
    if (!display)
        co_return;
    const std::uint16_t scale = CaptureGeometry::requestedScale(request.scaleNumerator, request.scaleDenominator);
    const bool isVirtual = display->backend().kind() == ProvisionedDisplayBackend::Kind::virtualClientNative;
    const CaptureGeometry::PixelSize target = CaptureGeometry::roundedSize(request.width, request.height);
    const runtime::Clock::TimePoint now = clock_.now();
    bool reconfigure = false;
    {
        const std::optional<SessionOffer>& current = offer;
        std::lock_guard guard(lock_);
        bool unchanged = false;
        if (isVirtual) {
            // Without an offer a virtual display counts as changed, whereas a physical one below
            // counts as unchanged. The scale is compared exactly, with no tolerance.
            unchanged = current &&
                        std::abs(static_cast<std::int64_t>(current->pixelWidth()) - target.width) <= sizeTolerance &&
                        std::abs(static_cast<std::int64_t>(current->pixelHeight()) - target.height) <= sizeTolerance &&
                        current->scaleFactor() == scale;
        } else {
            // The physical display keeps its size: only the stream's scale can change.
            unchanged = !current || current->scaleFactor() == scale;
        }
        if (unchanged) {
            // Going back to the current size also withdraws an earlier postponed request, which
            // would otherwise be applied later against the browser's latest wish.
            pending_.reset();
        } else if (now - lastReconfiguration_ >= reconfigurationSpacing) {
            // Stamped before the work begins, so a request arriving during the reconfiguration is
            // postponed, and a failed attempt uses up the interval too.
            lastReconfiguration_ = now;
            reconfigure = true;
            pending_.reset();
        } else {
            // Within the spacing: the latest such request is applied once the interval is over.
            pending_ = request;
        }
    }
    // Reached for unchanged and postponed requests alike; schedulePending does nothing for the
    // former, as pending_ is empty.
    if (!reconfigure) {
        if (const std::shared_ptr<CapturePipeline> pipeline = capture_->pipeline())
            pipeline->requestKeyFrame(false);
        schedulePending();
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
    // The old capture has to be stopped first, so that the start below applies the new request
    // instead of meeting the old one still running.
    co_await capture_->stopForReconfiguration();
    try {
        const SharedCapture::Run run = co_await capture_->ensureStarted(request, std::nullopt, {});
        run.pipeline->requestKeyFrame(true);
    } catch (const std::exception& error) {
        // A failure ends here with a log line: the old capture is already stopped, and this method
        // doesn't retry.
        webLog.error(fmt::runtime(failureText), error.what());
    }
}

void DisplayResize::schedulePending() {
    std::chrono::nanoseconds wait{0};
    {
        std::lock_guard guard(lock_);
        // One delayed task is enough, since it reads pending_ only when it wakes and so picks up
        // the latest request.
        if (!pending_ || pendingTask_)
            return;
        // The rest of the interval, never negative: reconfigured at 10.0 s and asked at 11.2 s, it
        // waits 1.8 s.
        wait = std::max(std::chrono::nanoseconds(0),
                        lastReconfiguration_ + reconfigurationSpacing - clock_.now());
        pendingTask_ = true;
    }
    runtime::Task::spawn(executor_,
                         std::bind_front(&DisplayResize::runPending, weak_from_this(), &clock_, wait));
}

asio::awaitable<void> DisplayResize::runPending(std::weak_ptr<DisplayResize> weak, runtime::Clock* clock,
                                                std::chrono::nanoseconds wait, std::stop_token token) {
    // Only the weak pointer is held during the sleep, so waiting doesn't keep the object alive.
    // The clock is used before that pointer is locked and must therefore outlive the task.
    co_await clock->sleep(wait, token);
    const std::shared_ptr<DisplayResize> self = weak.lock();
    if (!self)
        co_return;
    std::optional<CaptureRequest> request;
    {
        std::lock_guard guard(self->lock_);
        // Cleared before handle runs, because handle may postpone the request again and must then
        // be able to schedule another task.
        self->pendingTask_ = false;
        request = std::exchange(self->pending_, std::nullopt);
    }
    if (request && !self->capture_->isStopped())
        co_await self->handle(*request);
}

} // namespace orvant
