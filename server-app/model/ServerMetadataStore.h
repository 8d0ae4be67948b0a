#pragma once

#include "web-bridge/lan/ServerProbeMetadata.h"

#include <memory>
#include <mutex>

namespace orvant {

// The probe metadata the web servers serve: replaced on the model's thread, copied from any thread.
class ServerMetadataStore {
public:
    ServerProbeMetadata metadata() const {
        std::lock_guard lock(lock_);
        return metadata_;
    }
    void replace(ServerProbeMetadata metadata) {
        std::lock_guard lock(lock_);
        metadata_ = std::move(metadata);
    }
    // A provider for a web server: it holds the store, not the model.
    static ServerProbeMetadataProvider providerOf(std::shared_ptr<const ServerMetadataStore> store) {
        return [store = std::move(store)] {
            return store->metadata();
        };
    }

private:
    mutable std::mutex lock_;
    ServerProbeMetadata metadata_;
};

} // namespace orvant
