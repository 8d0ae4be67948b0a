#pragma once

#include "server-core/clipboard/Pasteboard.h"

#include <mutex>
#include <vector>

namespace orvant::testing {

// A clipboard in memory. Image conversions are told by the test: `pngFor` and `tiffFor` map image bytes
// to what the toolkit would make of them (anything else is unreadable). Safe from any thread, so a test
// may look at it while the code under test works on the main queue.
class FakePasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override {
        std::lock_guard guard(lock_);
        return changeCount_;
    }
    std::optional<std::string> plainText() override { return content().plainText; }
    std::optional<Bytes> png() override { return content().png; }
    std::optional<Bytes> tiff() override { return content().tiff; }
    bool isConcealed() override { return content().concealed; }

    std::int64_t write(const PasteboardItem& item) override {
        std::lock_guard guard(lock_);
        content_ = item;
        writes_.push_back(item);
        return ++changeCount_;
    }

    std::optional<Bytes> pngRepresentation(ByteView image) override { return converted(pngFor, image); }
    std::optional<Bytes> tiffRepresentation(ByteView image) override { return converted(tiffFor, image); }

    // Another application copies: a change this process did not make.
    void copyElsewhere(const PasteboardItem& item) {
        std::lock_guard guard(lock_);
        content_ = item;
        ++changeCount_;
    }

    PasteboardItem content() const {
        std::lock_guard guard(lock_);
        return content_;
    }
    // Every write through the interface, oldest first.
    std::vector<PasteboardItem> writes() const {
        std::lock_guard guard(lock_);
        return writes_;
    }

    std::vector<std::pair<Bytes, Bytes>> pngFor;
    std::vector<std::pair<Bytes, Bytes>> tiffFor;

private:
    static std::optional<Bytes> converted(const std::vector<std::pair<Bytes, Bytes>>& table, ByteView image) {
        for (const auto& [from, to] : table) {
            if (Bytes(image.begin(), image.end()) == from)
                return to;
        }
        return std::nullopt;
    }

    mutable std::mutex lock_;
    PasteboardItem content_;
    std::int64_t changeCount_ = 1;
    std::vector<PasteboardItem> writes_;
};

} // namespace orvant::testing
