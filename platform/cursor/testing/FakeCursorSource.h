#pragma once

#include "platform/cursor/CursorSource.h"

#include <atomic>
#include <mutex>

namespace orvant::cursor::testing {

// A cursor the test sets; counts the image reads.
class FakeCursorSource final : public CursorSource {
public:
    // Makes `image` current, with its serial.
    void show(CursorImage image) {
        std::lock_guard guard(lock_);
        serial_ = image.serial;
        image_ = std::move(image);
    }
    // The next reads fail, as a read of a vanished cursor does.
    void failReads() {
        std::lock_guard guard(lock_);
        image_.reset();
    }
    int imageReads() const { return imageReads_; }

    std::uint32_t serial() override {
        std::lock_guard guard(lock_);
        return serial_;
    }
    std::optional<CursorImage> readImage() override {
        ++imageReads_;
        std::lock_guard guard(lock_);
        return image_;
    }

private:
    std::mutex lock_;
    std::uint32_t serial_ = 0;
    std::optional<CursorImage> image_;
    std::atomic<int> imageReads_{0};
};

} // namespace orvant::cursor::testing
