/*
 * Lets a test play the service browser: browse() records the type and keeps the handler, and
 * publish() calls that handler directly.
 */
#pragma once

#include "platform/discovery/ServiceBrowseSource.h"
#include "platform/discovery/testing/CountedHandle.h"

#include <string>
#include <vector>

namespace orvant::testing {

// Browsing that finds what the test publishes, on the test's thread.
struct FakeServiceBrowseSource final : ServiceBrowseSource {
    std::unique_ptr<SourceHandle> browse(const std::string& type, ResultsHandler results) override {
        types.push_back(type);
        // A later browse() replaces the handler, so results go to the latest one.
        handler = std::move(results);
        return std::make_unique<CountedHandle>(cancels);
    }
    // Needs a browse() first: calling an empty std::function throws.
    void publish(std::vector<ServiceBrowseResult> results) { handler(std::move(results)); }

    std::vector<std::string> types;
    ResultsHandler handler;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

} // namespace orvant::testing
