/*
 * Checks a browser's credential and builds the JSON reply for a login that succeeded.
 * verifyOffThePool hands verify to runBlockingWork, so the coroutine waits for the result while
 * the key derivation runs elsewhere. verify prefers the checks returned by providers_ and falls
 * back to verifier_ together with the lock-out callbacks in the environment. providers_ is called
 * anew for each check and each reply, so a later change of the installed providers takes effect
 * without rebuilding this object. Only verifier_ changes after construction, and lock_ guards it.
 */
#include "web-bridge/sessions/WebSessionLogin.h"

#include "edition/AppEditionConfig.h"
#include "protocol/ConstantTime.h"
#include "protocol/JSONText.h"
#include "protocol/OrvantVersion.h"
#include "security/PBKDF2.h"
#include "web-bridge/BlockingWork.h"

namespace orvant {

std::shared_ptr<WebSessionLogin> WebSessionLogin::create(PasswordVerifier verifier,
                                                         std::shared_ptr<const WebSessionEnvironment> environment,
                                                         ServerProbeMetadataProvider metadataProvider,
                                                         std::function<WebSessionProviders()> providers) {
    // The constructor is private, which std::make_shared cannot reach. Going through here also
    // ensures a shared_ptr owner, which shared_from_this in verifyOffThePool needs.
    return std::shared_ptr<WebSessionLogin>(
        new WebSessionLogin(std::move(verifier), std::move(environment), std::move(metadataProvider), std::move(providers)));
}

WebSessionLogin::WebSessionLogin(PasswordVerifier verifier, std::shared_ptr<const WebSessionEnvironment> environment,
                                 ServerProbeMetadataProvider metadataProvider,
                                 std::function<WebSessionProviders()> providers)
    : environment_(std::move(environment))
    , metadataProvider_(std::move(metadataProvider))
    , providers_(std::move(providers))
    , verifier_(std::move(verifier)) {}

void WebSessionLogin::updateVerifier(PasswordVerifier verifier) {
    std::lock_guard guard(lock_);
    verifier_ = std::move(verifier);
}

// Tries three sources in order: the detailed external check, the plain external check, then the
// host's own verifier. The first one installed decides alone; a refusal from it does not fall
// through to the next.
WebLoginResult WebSessionLogin::verify(const std::string& credential) {
    const WebSessionProviders installed = providers_();
    if (installed.externalPasswordVerifierDetailed)
        return installed.externalPasswordVerifierDetailed(credential);
    if (installed.externalPasswordVerifier) {
        if (installed.externalPasswordVerifier(credential))
            return {true, std::nullopt};
        return {false, std::string(incorrectPassword)};
    }
    // The host's own verifier shares the lock-out of every other login.
    if (environment_->lockout.remainingSeconds) {
        // During a lock-out the attempt ends before any key is derived and is not recorded as
        // another failure.
        if (std::optional<int> seconds = environment_->lockout.remainingSeconds())
            return {false, loginLockedText(AppEditionConfig::current().edition(), *seconds)};
    }
    // The verifier is copied under the lock and used outside it, so the slow derivation does not
    // hold up updateVerifier. A check already past this point finishes against the old password.
    std::optional<PasswordVerifier> current;
    {
        std::lock_guard guard(lock_);
        current = verifier_;
    }
    bool matches = false;
    // A derivation that throws is treated as a mismatch, so it is also recorded as a failure below
    // and the browser gets the ordinary wrong-password answer.
    try {
        const SecretBytes derived = PBKDF2::deriveSHA256(asBytes(credential), current->salt(), current->iterations(),
                                                         PasswordVerifier::derivedKeyByteCount);
        // Comparing in constant time keeps the duration from revealing how much of the derived key
        // matched.
        matches = constantTimeEquals(derived, current->derivedKey());
    } catch (const std::exception&) {
        matches = false;
    }
    if (matches) {
        if (environment_->lockout.recordSuccess)
            environment_->lockout.recordSuccess();
        return {true, std::nullopt};
    }
    if (environment_->lockout.recordFailure)
        environment_->lockout.recordFailure();
    return {false, std::string(incorrectPassword)};
}

asio::awaitable<WebLoginResult> WebSessionLogin::verifyOffThePool(std::string credential) {
    // The closure owns the credential and a shared reference to this object, so both outlive the
    // caller's own references while the check runs.
    std::function<WebLoginResult()> check = [self = shared_from_this(), credential = std::move(credential)] {
        return self->verify(credential);
    };
    co_return co_await runBlockingWork<WebLoginResult>(std::move(check));
}

std::string WebSessionLogin::successText() const {
    nlohmann::json reply{{"type", "authResult"},
                         {"success", true},
                         {"serverVersion", std::string(OrvantVersion::current)},
                         {"serverBuildId", std::string(OrvantVersion::buildId)}};
    // The key is left out when no token provider is installed. Each call asks the provider again,
    // so build the reply once per login.
    if (const auto tokens = providers_().sessionResumeTokenProvider)
        reply["reconnectToken"] = tokens();
    if (metadataProvider_) {
        const ServerProbeMetadata metadata = metadataProvider_();
        reply["serverUUID"] = metadata.serverUUID;
        reply["serverName"] = metadata.serverName;
        reply["bonjourHost"] = metadata.bonjourHost;
        if (metadata.vncPort)
            reply["vncPort"] = *metadata.vncPort;
        reply["vncAvailable"] = metadata.vncAvailable;
        reply["localIPs"] = metadata.localIPs;
        reply["httpPort"] = metadata.httpPort;
        if (metadata.httpsPort)
            reply["httpsPort"] = *metadata.httpsPort;
        if (metadata.deviceID)
            reply["deviceID"] = *metadata.deviceID;
    }
    // Without a restart manager the three keys are still sent, as an empty user name and two false
    // flags.
    const AuthRestartManager* restart = environment_->restartInfo;
    reply["macUsername"] = restart ? restart->currentUser() : std::string();
    reply["fileVaultActive"] = restart && restart->isFileVaultActive();
    reply["supportsAuthRestart"] = restart && restart->supportsAuthRestart();
    // nlohmann throws when a string is not valid UTF-8, which a name from the metadata could
    // cause. The fallback carries only the type, the success flag and the version strings, so the
    // browser still learns that it is logged in.
    try {
        return jsonText(reply);
    } catch (const nlohmann::json::exception&) {
        nlohmann::ordered_json fallback{{"type", "authResult"},
                                        {"success", true},
                                        {"serverVersion", std::string(OrvantVersion::current)},
                                        {"serverBuildId", std::string(OrvantVersion::buildId)}};
        return jsonText(fallback);
    }
}

} // namespace orvant
