#pragma once

#include <memory>

namespace orvant {

// A running platform source (a browser, a monitor, a timer). Cancelling it stops its callbacks; a
// callback already under way may still finish. Cancelling twice does nothing more; destruction cancels.
class SourceHandle {
public:
    virtual ~SourceHandle() = default;
    virtual void cancel() = 0;
};

// The handle of a source that keeps itself alive in its own pending work until it is cancelled.
template <class Source> class CancellingHandle final : public SourceHandle {
public:
    explicit CancellingHandle(std::shared_ptr<Source> source)
        : source_(std::move(source)) {}
    ~CancellingHandle() override { cancel(); }
    void cancel() override {
        if (source_)
            source_->cancel();
        source_.reset();
    }

private:
    std::shared_ptr<Source> source_;
};

} // namespace orvant
