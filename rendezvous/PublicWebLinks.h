#pragma once

#include "edition/AppEditionConfig.h"
#include "edition/URL.h"
#include "rendezvous/DeviceID.h"
#include "rendezvous/SessionGrantManager.h"

#include <optional>
#include <string_view>

// Links into the browser client on an edition's public site S (its siteURL, "https://host/"). A device ID
// given as text has its blanks removed. No link ever carries a password.
//   plain  S + "connect.html?id=" + nine digits
//   grant  S + "c/" + a new single-use session grant (SessionGrantManager)
//   ID     S + "c/" + nine digits
//   short  S + "c/" + the digits in three groups joined by "-"
// Every grant link mints a new grant, so two calls give two links, each accepted once.
namespace orvant::PublicWebLinks {

// The grant form, with a grant of SessionGrantManager::defaultTTL, when `oneClick` is on and a non-empty
// password is given (the password only asks for it; it never enters the link); else the plain form.
URL webConnectURL(const AppEditionConfig& edition, DeviceID deviceID,
                  std::optional<std::string_view> password, bool oneClick,
                  SessionGrantManager& grants = SessionGrantManager::shared());
// The plain form. When the ID makes no valid URL, the site's "connect.html" without the query.
URL webConnectURL(const AppEditionConfig& edition, std::string_view deviceID);
URL webGrantConnectURL(const AppEditionConfig& edition, std::string_view deviceID, double ttlSeconds,
                       SessionGrantManager& grants = SessionGrantManager::shared());
// The grant form with a grant of SessionGrantManager::defaultTTL; the password never enters the link.
URL webEncryptedConnectURL(const AppEditionConfig& edition, std::string_view deviceID, std::string_view password,
                           SessionGrantManager& grants = SessionGrantManager::shared());
URL webIDConnectURL(const AppEditionConfig& edition, DeviceID deviceID);
URL webShortConnectURL(const AppEditionConfig& edition, std::string_view deviceID);

} // namespace orvant::PublicWebLinks
