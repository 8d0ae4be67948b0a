#pragma once

#include "platform/discovery/SourceHandle.h"

#include <memory>

namespace orvant::testing {

// A source handle that counts how often its source was stopped.
struct CountedHandle final : SourceHandle {
    explicit CountedHandle(std::shared_ptr<int> cancels)
        : cancels(std::move(cancels)) {}
    void cancel() override { ++*cancels; }
    std::shared_ptr<int> cancels;
};

} // namespace orvant::testing
