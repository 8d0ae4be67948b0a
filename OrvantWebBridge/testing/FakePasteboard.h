/*
 * Implements the Pasteboard interface over optional fields guarded by one mutex, so a test and the
 * code under test may use it from different threads. Each write clears the previous content first
 * and then raises the change count, so a reader sees one copy at a time and notices a new one by
 * comparing counts. setString and setImage also raise the host write counter, which copyText and
 * copyImage leave alone.
 */
#pragma once

#include "OrvantWebBridge/Pasteboard.h"

#include <mutex>

namespace orvant::testing {

// A clipboard in memory, changed by the test (as another application would) or by the code under test.
class FakePasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override {
        std::lock_guard guard(lock_);
        return count_;
    }
    bool isConcealed() override {
        std::lock_guard guard(lock_);
        return concealed_;
    }
    std::optional<std::string> string() override {
        std::lock_guard guard(lock_);
        return text_;
    }
    // A type other than png reads the TIFF slot, the same choice by which copyImage stores it.
    std::optional<Bytes> data(ImageType type) override {
        std::lock_guard guard(lock_);
        return type == ImageType::png ? png_ : tiff_;
    }
    std::optional<Bytes> anyImage() override {
        std::lock_guard guard(lock_);
        return other_;
    }
    std::int64_t setString(const std::string& text) override {
        std::lock_guard guard(lock_);
        clearLocked();
        text_ = text;
        ++hostWrites_;
        return ++count_;
    }
    std::int64_t setImage(const Bytes& png, const std::optional<std::filesystem::path>& file) override {
        std::lock_guard guard(lock_);
        clearLocked();
        png_ = png;
        file_ = file;
        ++hostWrites_;
        return ++count_;
    }

    // What another application copies.
    void copyText(std::string text, bool concealed = false) {
        std::lock_guard guard(lock_);
        clearLocked();
        text_ = std::move(text);
        // Set after clearLocked, which has just put the flag back to false.
        concealed_ = concealed;
        ++count_;
    }
    void copyImage(Bytes bytes, ImageType type) {
        std::lock_guard guard(lock_);
        clearLocked();
        (type == ImageType::png ? png_ : tiff_) = std::move(bytes);
        ++count_;
    }
    std::optional<std::filesystem::path> file() {
        std::lock_guard guard(lock_);
        return file_;
    }
    int hostWrites() {
        std::lock_guard guard(lock_);
        return hostWrites_;
    }

private:
    // The caller must already hold lock_: std::mutex is not recursive, so locking here again would
    // hang.
    void clearLocked() {
        text_.reset();
        png_.reset();
        tiff_.reset();
        other_.reset();
        file_.reset();
        concealed_ = false;
    }

    std::mutex lock_;
    // Starts at 1, so the first write gives 2.
    std::int64_t count_ = 1;
    bool concealed_ = false;
    std::optional<std::string> text_;
    std::optional<Bytes> png_;
    std::optional<Bytes> tiff_;
    std::optional<Bytes> other_;
    std::optional<std::filesystem::path> file_;
    int hostWrites_ = 0;
};

} // namespace orvant::testing
