#pragma once

#include "web-bridge/http/WebRoutes.h"
#include "web-bridge/sessions/WebSessionCoordinating.h"
#include "web-bridge/sessions/WebSessionEnvironment.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvant {

// The credential check every browser's login goes through, and the answer a login that succeeded gets:
// the model's checks when it installed them, else the host's own password, which shares the lock-out of
// every other login of the host.
class WebSessionLogin : public std::enable_shared_from_this<WebSessionLogin> {
public:
    static constexpr std::string_view incorrectPassword = "Incorrect password";

    static std::shared_ptr<WebSessionLogin> create(PasswordVerifier verifier, std::shared_ptr<const WebSessionEnvironment> environment,
                                                   ServerProbeMetadataProvider metadataProvider,
                                                   std::function<WebSessionProviders()> providers);

    void updateVerifier(PasswordVerifier verifier);
    // The checks derive keys: they run on threads of their own, not on the sessions' pool.
    asio::awaitable<WebLoginResult> verifyOffThePool(std::string credential);
    // The "authResult" of a login that succeeded.
    std::string successText() const;

private:
    WebSessionLogin(PasswordVerifier verifier, std::shared_ptr<const WebSessionEnvironment> environment,
                    ServerProbeMetadataProvider metadataProvider, std::function<WebSessionProviders()> providers);
    WebLoginResult verify(const std::string& credential);

    const std::shared_ptr<const WebSessionEnvironment> environment_;
    const ServerProbeMetadataProvider metadataProvider_;
    const std::function<WebSessionProviders()> providers_;

    mutable std::mutex lock_; // guards verifier_
    PasswordVerifier verifier_;
};

} // namespace orvant
