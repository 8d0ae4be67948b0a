#pragma once

#include "platform/discovery/SourceHandle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

struct ServiceInterface {
    std::string name;
    bool isLoopback = false;

    friend bool operator==(const ServiceInterface&, const ServiceInterface&) = default;
};

// One browsed service instance as seen on one interface, with what resolving it found so far.
struct ServiceBrowseResult {
    std::string name;
    std::string type;
    std::string domain;
    std::vector<ServiceInterface> interfaces;
    std::vector<std::string> addresses; // dotted IPv4 text
    std::optional<std::uint16_t> port;

    friend bool operator==(const ServiceBrowseResult&, const ServiceBrowseResult&) = default;
};

// DNS-SD browsing in the default domain. After every change the handler receives the complete current
// result set, from a thread of the source's own.
class ServiceBrowseSource {
public:
    using ResultsHandler = std::function<void(std::vector<ServiceBrowseResult>)>;

    virtual ~ServiceBrowseSource() = default;
    virtual std::unique_ptr<SourceHandle> browse(const std::string& type, ResultsHandler handler) = 0;

    // Backed by the system's mDNS daemon; without one, browsing finds nothing.
    static std::shared_ptr<ServiceBrowseSource> system();
};

} // namespace orvant
