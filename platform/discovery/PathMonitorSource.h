#pragma once

#include "platform/discovery/SourceHandle.h"

#include <functional>
#include <memory>

namespace orvant {

enum class PathStatus { satisfied, unsatisfied };

// Reports the network path once at start and again whenever the local interfaces or their addresses
// change, from a thread of the source's own.
class PathMonitorSource {
public:
    using UpdateHandler = std::function<void(PathStatus)>;

    virtual ~PathMonitorSource() = default;
    virtual std::unique_ptr<SourceHandle> start(UpdateHandler handler) = 0;

    static std::shared_ptr<PathMonitorSource> system();
};

} // namespace orvant
