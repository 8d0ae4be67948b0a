#pragma once

#include "OrvantServerCore/AccessUnitResult.h"
#include "OrvantServerCore/GuardedHandler.h"
#include "OrvantServerCore/KeyFrameGate.h"
#include "protocol/OVAsyncStream.h"

#include <memory>

namespace orvant {

// Where a pipeline's results go: to the handler once one is set (browser sessions), else into the
// pipeline's bounded stream (native sessions). A stream that drops its oldest result for a slow reader
// asks the gate for a key frame by the 1.5-second rule.
class OutputForwarder {
public:
    using Feed = OVAsyncStream<AccessUnitResult>::Continuation;

    OutputForwarder(Feed fallbackFeed, std::shared_ptr<KeyFrameGate> gate)
        : fallbackFeed_(std::move(fallbackFeed))
        , gate_(std::move(gate)) {}

    GuardedHandler<AccessUnitResult>& handler() { return handler_; }

    // On the encoder's threads and for capture failures.
    void forward(AccessUnitResult result) const {
        if (!handler_.call(result)) {
            feed(std::move(result));
        }
    }

    // Into the stream whether or not a handler is set.
    void feed(AccessUnitResult result) const {
        if (fallbackFeed_.yield(std::move(result)).kind == YieldResult<AccessUnitResult>::Kind::dropped) {
            gate_->request(false);
        }
    }

    void finish() const { fallbackFeed_.finish(); }

private:
    const Feed fallbackFeed_;
    const std::shared_ptr<KeyFrameGate> gate_;
    GuardedHandler<AccessUnitResult> handler_;
};

} // namespace orvant
