/*
 * Builds each link as text from the site's address and turns it into a URL at the end. Links take
 * two shapes: a page with the ID in its query, or a "c" path whose last segment is a grant, an ID
 * or a grouped ID. The path forms share one helper for escaping.
 */
#include "rendezvous/PublicWebLinks.h"

#include "edition/EditionConfigError.h"
#include "platform/text/UnicodeText.h"
#include "rendezvous/WithoutBlanks.h"

#include <algorithm>

namespace orvant::PublicWebLinks {

namespace {

// The site's root path already ends in "/"; each segment is escaped as a path component is.
URL underSite(const AppEditionConfig& edition, std::string_view first, std::string_view second) {
    return URL(edition.siteURL().string() + percentEncoded(first, isURLPathSegmentCharacter) + "/" +
               percentEncoded(second, isURLPathSegmentCharacter));
}

} // namespace

URL webConnectURL(const AppEditionConfig& edition, DeviceID deviceID,
                  std::optional<std::string_view> password, bool oneClick, SessionGrantManager& grants) {
    // All three conditions must hold before a grant is minted; a one-click request without a
    // password gets the plain link and creates no grant.
    if (oneClick && password && !password->empty()) {
        return webGrantConnectURL(edition, deviceID.plainString(), SessionGrantManager::defaultTTL, grants);
    }
    return webConnectURL(edition, deviceID.plainString());
}

URL webConnectURL(const AppEditionConfig& edition, std::string_view deviceID) {
    const std::string page = edition.siteURL().string() + "connect.html";
    // The fallback covers only the address with the query; an error from the bare page's URL
    // reaches the caller.
    try {
        return URL(page + "?id=" + withoutBlanks(deviceID));
    } catch (const EditionConfigError&) {
        return URL(page);
    }
}

URL webGrantConnectURL(const AppEditionConfig& edition, std::string_view deviceID, double ttlSeconds,
                       SessionGrantManager& grants) {
    return underSite(edition, "c", grants.createGrant(withoutBlanks(deviceID), ttlSeconds, true));
}

URL webEncryptedConnectURL(const AppEditionConfig& edition, std::string_view deviceID, std::string_view,
                           SessionGrantManager& grants) {
    return webGrantConnectURL(edition, deviceID, SessionGrantManager::defaultTTL, grants);
}

URL webIDConnectURL(const AppEditionConfig& edition, DeviceID deviceID) {
    return underSite(edition, "c", deviceID.plainString());
}

URL webShortConnectURL(const AppEditionConfig& edition, std::string_view deviceID) {
    const std::string digits = withoutBlanks(deviceID);
    const std::size_t size = digits.size();
    // "123456789" becomes "123-456-789". The clamps keep shorter text from starting a substr past
    // the end, which would throw; an empty ID gives "--".
    const std::string grouped = digits.substr(0, 3) + "-" + digits.substr(std::min<std::size_t>(3, size), 3) +
                                "-" + digits.substr(size - std::min<std::size_t>(3, size));
    return underSite(edition, "c", grouped);
}

} // namespace orvant::PublicWebLinks
