#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvant {

// HTTPS GET requests that accept whatever certificate the server presents: the answer is a
// self-description only, never a reason to trust the server.
class ProbeClient {
public:
    // The body of a complete response whatever its status; none after any failure or time-out.
    using Completion = std::function<void(std::optional<std::string> body)>;

    virtual ~ProbeClient() = default;
    virtual void get(const std::string& host, std::uint16_t port, const std::string& path,
                     Completion completion) = 0;

    // Request time-out 0.8 s (each step), resource time-out 1.2 s (the whole request).
    static std::shared_ptr<ProbeClient> system();
    // The same with other time-outs: `request` bounds each step, `resource` the whole request.
    static std::shared_ptr<ProbeClient> make(std::chrono::milliseconds request,
                                             std::chrono::milliseconds resource);
};

} // namespace orvant
