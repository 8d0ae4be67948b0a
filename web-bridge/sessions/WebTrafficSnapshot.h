#pragma once

#include <cstdint>

namespace orvant {

// The browser traffic figures the session coordinator reports about once a second.
struct WebTrafficSnapshot {
    int activeClients = 0;
    double bitrateMbps = 0;
    double fps = 0;
    std::uint64_t totalBytesSent = 0;
    bool e2eeActive = false;

    friend bool operator==(const WebTrafficSnapshot&, const WebTrafficSnapshot&) = default;
};

} // namespace orvant
