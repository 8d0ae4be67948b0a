/*
 * Checks that a deployment's URLs and relay proof label have the form the host accepts, and
 * derives support and relay URLs from simpler values. The checks throw through `require`, which
 * carries the case of the refused setting, and the EditionEndpoints constructor runs three of
 * them. isPlaceholderURL stands apart: it answers yes or no about reserved hosts.
 */
#include "edition/EditionEndpoints.h"

#include "edition/EditionConfigError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <utility>

namespace orvant {

namespace {

bool isHierarchical(const URL& url, std::string_view scheme, std::string_view path) {
    return url.scheme() == scheme && url.hasAuthority() && url.path() == path && !url.query() &&
           !url.fragment();
}

void require(bool condition, EditionConfigError::Case failure) {
    if (!condition) {
        throw EditionConfigError(failure);
    }
}

bool endsWithLabel(std::string_view host, std::string_view name) {
    return host == name || (host.size() > name.size() && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
}

} // namespace

bool isPlaceholderURL(const URL& url) {
    std::string host = url.host();
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An IPv6 host is written in brackets, which inet_pton does not accept, so they are cut off
    // first. The four bytes 20 01 0d b8 are the whole /32 prefix.
    if (host.starts_with('[')) {
        in6_addr address{};
        const std::string literal = host.substr(1, host.size() - 2);
        return inet_pton(AF_INET6, literal.c_str(), &address) == 1 && address.s6_addr[0] == 0x20 &&
               address.s6_addr[1] == 0x01 && address.s6_addr[2] == 0x0d && address.s6_addr[3] == 0xb8;
    }
    if (in_addr address{}; inet_pton(AF_INET, host.c_str(), &address) == 1) {
        const std::uint32_t value = ntohl(address.s_addr);
        return (value >> 8) == 0xC00002 || (value >> 8) == 0xC63364 || (value >> 8) == 0xCB0071;
    }
    // A trailing dot marks a fully qualified name for the same host, so "example.com." must match
    // as well.
    if (host.ends_with('.'))
        host.pop_back();
    for (std::string_view reserved : {"example", "invalid", "example.com", "example.net", "example.org"})
        if (endsWithLabel(host, reserved))
            return true;
    return false;
}

EditionEndpoints::EditionEndpoints(URL siteURL, URL supportURL, URL rendezvousServerURL)
    : siteURL_(std::move(siteURL))
    , supportURL_(std::move(supportURL))
    , rendezvousServerURL_(std::move(rendezvousServerURL)) {
    // The checks read the members, since the parameters have been moved from.
    checkSiteURL(siteURL_);
    checkSupportURL(supportURL_);
    checkRendezvousServerURL(rendezvousServerURL_);
}

void checkSiteURL(const URL& url) {
    require(isHierarchical(url, "https", "/"), EditionConfigError::Case::invalidSiteURL);
}

void checkSupportURL(const URL& url) {
    const std::string& address = url.path();
    const std::size_t at = address.find('@');
    // "a@b" passes. "@b", "a@", "a@b@c" and "a@b,c" are refused; a comma would separate several
    // recipients.
    require(url.scheme() == "mailto" && !url.hasAuthority() && !url.query() && !url.fragment() &&
                at != std::string::npos && at > 0 && at + 1 < address.size() &&
                address.find('@', at + 1) == std::string::npos && address.find(',') == std::string::npos,
            EditionConfigError::Case::invalidSupportAddress);
}

void checkRendezvousServerURL(const URL& url) {
    require(isHierarchical(url, "wss", "/ws"), EditionConfigError::Case::invalidRendezvousServerURL);
}

void checkRelayProofLabel(std::string_view label) {
    // Bytes above 0x7F fail whether char is signed or not: they are either negative or too large.
    // The size is tested before back(), which needs a non-empty label.
    const bool printable =
        std::all_of(label.begin(), label.end(), [](char c) { return c > ' ' && c < 0x7F; });
    require(label.size() == 21 && printable && label.back() == '|',
            EditionConfigError::Case::invalidRelayProofLabel);
}

URL supportURLForAddress(std::string_view address) {
    try {
        URL url("mailto:" + std::string(address));
        checkSupportURL(url);
        return url;
    } catch (const EditionConfigError&) {
        // Replaces whichever case was raised while parsing or checking, so callers see one reason
        // for a bad address.
        throw EditionConfigError(EditionConfigError::Case::invalidSupportAddress);
    }
}

URL rendezvousServerURLForSite(const URL& siteURL) {
    return URL("wss://" + siteURL.authority() + "/ws");
}

} // namespace orvant
