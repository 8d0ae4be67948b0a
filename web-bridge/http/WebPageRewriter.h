#pragma once

#include "web-bridge/lan/ServerProbeMetadata.h"

#include <cstdint>
#include <string>
#include <string_view>

// Fills the browser page in for one request: cache-defeating version stamps, the server's
// self-description as window.__SERVER_CONFIG__, an address the viewer can reach in the address field,
// and the Screen Sharing link pointed at this host. Text from the request goes in only as a valid Host
// value and escaped for where it lands.
namespace orvant::WebPageRewriter {

// `hostHeader` is the request's Host value ("" when absent); `stamp` the Unix time in seconds.
std::string rewrite(std::string page, std::string_view hostHeader, const ServerProbeMetadata& metadata,
                    std::int64_t stamp);

// The first local address that is neither empty nor loopback, else "127.0.0.1".
std::string firstReachableAddress(const ServerProbeMetadata& metadata);

} // namespace orvant::WebPageRewriter
