#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvant {

// A relay send queue's state at one moment.
struct SenderSnapshot {
    bool isSending = false;
    // Queued messages, plus one while a send is in flight.
    int inFlightCount = 0;
    int pendingCount = 0;
    std::int64_t pendingBytes = 0;
    std::optional<double> activeAgeSeconds;
    std::optional<double> oldestPendingAgeSeconds;
    std::int64_t dropCount = 0;
    // Names the queue, and so its socket, in logs.
    std::string transportGeneration;
};

} // namespace orvant
