#pragma once

#include "edition/URL.h"

#include <string_view>

namespace orvant {

// Where one edition's public site, support mail and relay node are. Checked on construction.
class EditionEndpoints {
public:
    // Fails with EditionConfigError (invalidSiteURL, invalidSupportAddress, invalidRendezvousServerURL).
    EditionEndpoints(URL siteURL, URL supportURL, URL rendezvousServerURL);

    const URL& siteURL() const { return siteURL_; }
    const URL& supportURL() const { return supportURL_; }
    const URL& rendezvousServerURL() const { return rendezvousServerURL_; }

private:
    URL siteURL_;
    URL supportURL_;
    URL rendezvousServerURL_;
};

// Each check fails with the matching EditionConfigError case.
// An "https" URL with a host and the root path, nothing after it.
void checkSiteURL(const URL& url);
// "mailto:" and one address local@domain, nothing after it.
void checkSupportURL(const URL& url);
// A "wss" URL with a host and the path "/ws", nothing after it.
void checkRendezvousServerURL(const URL& url);
// 21 printable ASCII characters (no blank), the last of which is "|".
void checkRelayProofLabel(std::string_view label);

// A URL whose host is reserved for documentation and examples and so can never be a deployment's: a name
// under ".example" or ".invalid", example.com, example.net or example.org or a name below them (RFC 2606),
// or an address of the documentation ranges 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24 (RFC 5737) and
// 2001:db8::/32 (RFC 3849). Loopback, ".test" and ".localhost" names can be real (a relay on this machine)
// and are not placeholders.
bool isPlaceholderURL(const URL& url);

// The "mailto:" URL of a support address; fails with invalidSupportAddress.
URL supportURLForAddress(std::string_view address);
// The relay node that lives on a site's host: "wss", the site's host and port, path "/ws".
URL rendezvousServerURLForSite(const URL& siteURL);

} // namespace orvant
