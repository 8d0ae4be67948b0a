#pragma once

#include "platform/discovery/PathMonitorSource.h"
#include "platform/discovery/testing/CountedHandle.h"

namespace orvant::testing {

// A path monitor the test reports through `handler`.
struct FakePathMonitorSource final : PathMonitorSource {
    std::unique_ptr<SourceHandle> start(UpdateHandler update) override {
        handler = std::move(update);
        return std::make_unique<CountedHandle>(cancels);
    }
    UpdateHandler handler;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

} // namespace orvant::testing
