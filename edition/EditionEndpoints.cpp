#include "edition/EditionEndpoints.h"

#include "edition/EditionConfigError.h"

#include <algorithm>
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

} // namespace

EditionEndpoints::EditionEndpoints(URL siteURL, URL supportURL, URL rendezvousServerURL)
    : siteURL_(std::move(siteURL))
    , supportURL_(std::move(supportURL))
    , rendezvousServerURL_(std::move(rendezvousServerURL)) {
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
    require(url.scheme() == "mailto" && !url.hasAuthority() && !url.query() && !url.fragment() &&
                at != std::string::npos && at > 0 && at + 1 < address.size() &&
                address.find('@', at + 1) == std::string::npos && address.find(',') == std::string::npos,
            EditionConfigError::Case::invalidSupportAddress);
}

void checkRendezvousServerURL(const URL& url) {
    require(isHierarchical(url, "wss", "/ws"), EditionConfigError::Case::invalidRendezvousServerURL);
}

void checkRelayProofLabel(std::string_view label) {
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
        throw EditionConfigError(EditionConfigError::Case::invalidSupportAddress);
    }
}

URL rendezvousServerURLForSite(const URL& siteURL) {
    return URL("wss://" + siteURL.authority() + "/ws");
}

} // namespace orvant
