#include "server-core/display/SystemCursorTracker.h"

#include "platform/image/PNGEncoder.h"
#include "platform/log/Logger.h"
#include "security/Base64.h"
#include "server-core/display/CursorStyle.h"

namespace orvant {
namespace {

constexpr Logger logger("local.orvant.server", "CursorTracker");

std::string pngDataURL(const cursor::CursorImage& image) {
    auto png = image::encodePNGFromPremultipliedARGB(image.pixels, image.width, image.height);
    if (!png) {
        return {};
    }
    return "data:image/png;base64," + base64::encode(*png);
}

} // namespace

SystemCursorTracker& SystemCursorTracker::shared() {
    static SystemCursorTracker tracker(cursor::CursorSource::system());
    return tracker;
}

SystemCursorTracker::SystemCursorTracker(std::shared_ptr<cursor::CursorSource> source)
    : source_(std::move(source)) {
    if (!source_) {
        logger.error("XFixes cursor tracking is unavailable on this display");
    }
}

std::optional<CursorSnapshot> SystemCursorTracker::checkCursorUpdate() {
    return snapshot(Answer::onlyChange);
}

std::optional<CursorSnapshot> SystemCursorTracker::currentSnapshot(bool forceFresh) {
    return snapshot(forceFresh ? Answer::fresh : Answer::current);
}

std::optional<CursorSnapshot> SystemCursorTracker::snapshot(Answer answer) {
    if (!source_) {
        return std::nullopt;
    }
    const auto seed = static_cast<std::int32_t>(source_->serial());
    std::unique_lock guard(lock_);
    // Another caller is making a snapshot: wait for it rather than make a second one for the same seed.
    snapshotMade_.wait(guard, [this] { return !making_; });
    const bool cached = seed == lastObservedSeed_ && cachedSnapshot_;
    if (answer != Answer::fresh && cached && !cachedReadFailed_) {
        if (answer == Answer::onlyChange) {
            return std::nullopt;
        }
        return cachedSnapshot_;
    }
    // The cursor read and the encoding run without the lock; `making_` keeps others waiting meanwhile.
    making_ = true;
    guard.unlock();
    std::exception_ptr failure;
    Made made;
    try {
        made = generateSnapshot(seed);
    } catch (...) {
        failure = std::current_exception();
    }
    guard.lock();
    making_ = false;
    snapshotMade_.notify_all();
    if (failure) {
        std::rethrow_exception(failure);
    }
    const bool sameAsCached = cached && made.snapshot == *cachedSnapshot_;
    lastObservedSeed_ = seed;
    cachedSnapshot_ = made.snapshot;
    cachedReadFailed_ = made.readFailed;
    if (answer == Answer::onlyChange && sameAsCached) {
        return std::nullopt;
    }
    return made.snapshot;
}

SystemCursorTracker::Made SystemCursorTracker::generateSnapshot(std::int32_t seed) {
    const std::optional<cursor::CursorImage> image = source_->readImage();
    if (!image || image->width == 0 || image->height == 0) {
        return {{seed, "default", "", 0, 0, 0, 0}, !image};
    }
    const std::string_view style = classifyCursorStyle(image->width, image->height, image->hotX, image->hotY,
                                                       image->name);
    return {{seed, std::string(style), pngDataURL(*image), double(image->hotX), double(image->hotY),
             double(image->width), double(image->height)}};
}

} // namespace orvant
