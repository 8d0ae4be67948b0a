/*
 * Stands in for the HTTPS client in tests: get() stores each request with its completion, and the
 * test later checks the targets and calls answer() to finish one on its own thread.
 */
#pragma once

#include "platform/discovery/ProbeClient.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvant::testing {

// Records every request and contacts nothing; the test answers in its place.
struct FakeProbeClient final : ProbeClient {
    struct Request {
        std::string host;
        std::uint16_t port;
        std::string path;
        Completion completion;
    };
    void get(const std::string& host, std::uint16_t port, const std::string& path,
             Completion completion) override {
        requests.push_back({host, port, path, std::move(completion)});
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> texts;
        for (const Request& request : requests)
            texts.push_back(request.host + ":" + std::to_string(request.port));
        return texts;
    }
    void answer(const std::string& host, std::uint16_t port, std::optional<std::string> body) {
        // The first match in request order is answered and stays listed, so a second answer for
        // the same target reaches the same completion.
        for (const Request& request : requests) {
            if (request.host == host && request.port == port) {
                request.completion(body);
                return;
            }
        }
        // Marks the test as failed but lets it run on.
        ADD_FAILURE() << "no request to " << host << ":" << port;
    }
    std::vector<Request> requests;
};

} // namespace orvant::testing
