/*
 * Answers two kinds of browser message for a web session: a login, and the hello that sets up
 * end-to-end encryption. A login passes the credentials it carries, one at a time, to the password
 * check on a blocking-work thread, and its outcome tells the session loop whether to go on or to
 * end. A hello builds a fresh key manager, answers with the host's key, nonce and signature, and
 * hands the keys to the client session only once that answer has been sent. On a virtual channel
 * the hello has to come first, because a login there is refused until encryption is ready.
 */
#include "OrvantWebBridge/BlockingWork.h"
#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "edition/AppEditionConfig.h"
#include "protocol/ConstantTime.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "security/PBKDF2.h"

namespace orvant {

namespace {

constexpr std::string_view incorrectPassword = "Incorrect password";
constexpr std::string_view invalidHello = "Invalid e2ee_client_hello parameters";
constexpr std::string_view encryptionRequired = "End-to-end encryption is required for relayed sessions";
constexpr std::chrono::milliseconds failedLoginPause{150};

// An external verifier may supply its own error text. If that text cannot be serialised, the fixed
// wording replaces it, so the browser still gets a well-formed refusal.
std::string authFailureText(std::string_view error) {
    nlohmann::ordered_json reply{{"type", "authResult"}, {"success", false}, {"error", std::string(error)}};
    try {
        return jsonText(reply);
    } catch (const nlohmann::json::exception&) {
        nlohmann::ordered_json fallback{{"type", "authResult"}, {"success", false}, {"error", incorrectPassword}};
        return jsonText(fallback);
    }
}

// There is no fallback here: a serialisation error reaches the caller, which catches it where the
// text comes from an exception.
std::string e2eeErrorText(std::string_view error) {
    nlohmann::ordered_json reply{{"type", "e2ee_error"}, {"error", std::string(error)}};
    return jsonText(reply);
}

} // namespace

// An installed external verifier decides alone, and the detailed one wins when both are set. The
// lock-out and the stored verifier below are reached only when neither is installed.
WebLoginResult WebSessionCoordinator::verifyPasswordDetailed(const std::string& credential) {
    const WebSessionProviders installed = providers();
    if (installed.externalPasswordVerifierDetailed)
        return installed.externalPasswordVerifierDetailed(credential);
    if (installed.externalPasswordVerifier) {
        if (installed.externalPasswordVerifier(credential))
            return {true, std::nullopt};
        return {false, std::string(incorrectPassword)};
    }
    // The host's own verifier shares the lock-out of every other login.
    if (environment_.lockout.remainingSeconds) {
        // A value here means the login is locked. The attempt is turned away before any key is
        // derived and is not recorded as a further failure.
        if (std::optional<int> seconds = environment_.lockout.remainingSeconds())
            return {false, loginLockedText(AppEditionConfig::current().edition(), *seconds)};
    }
    std::optional<PasswordVerifier> current;
    {
        // Copied under the lock so that the slow derivation below runs without holding it.
        std::lock_guard guard(lock_);
        current = verifier_;
    }
    bool matches = false;
    try {
        const SecretBytes derived = PBKDF2::deriveSHA256(asBytes(credential), current->salt(), current->iterations(),
                                                         PasswordVerifier::derivedKeyByteCount);
        // A comparison that stopped at the first differing byte would show by its duration how
        // much of the key matched.
        matches = constantTimeEquals(derived, current->derivedKey());
    } catch (const std::exception&) {
        // A derivation that throws counts as a wrong password and is recorded as a failure below.
        matches = false;
    }
    if (matches) {
        if (environment_.lockout.recordSuccess)
            environment_.lockout.recordSuccess();
        return {true, std::nullopt};
    }
    if (environment_.lockout.recordFailure)
        environment_.lockout.recordFailure();
    return {false, std::string(incorrectPassword)};
}

// The closure owns the credential and a shared pointer to the coordinator, so both outlive the
// caller's frame for as long as the worker thread needs them.
asio::awaitable<WebLoginResult> WebSessionCoordinator::verifyOffThePool(std::string credential) {
    // The checks derive keys: they run on threads of their own, not on the sessions' pool.
    std::function<WebLoginResult()> check = [self = shared_from_this(), credential = std::move(credential)] {
        return self->verifyPasswordDetailed(credential);
    };
    co_return co_await runBlockingWork<WebLoginResult>(std::move(check));
}

std::string WebSessionCoordinator::authResultSuccessText() {
    nlohmann::json reply{{"type", "authResult"},
                         {"success", true},
                         {"serverVersion", std::string(currentVersion())},
                         {"serverBuildId", std::string(currentBuildId())}};
    // The provider is copied out and called anew for each successful login, so the token is asked
    // for at the time of the answer.
    if (const auto tokens = providers().sessionResumeTokenProvider)
        reply["reconnectToken"] = tokens();
    if (metadataProvider_) {
        const ServerProbeMetadata metadata = metadataProvider_();
        reply["serverUUID"] = metadata.serverUUID;
        reply["serverName"] = metadata.serverName;
        reply["bonjourHost"] = metadata.bonjourHost;
        // An unset optional leaves its key out of the answer instead of sending null; the same
        // holds for httpsPort and deviceID.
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
    const AuthRestartManager* restart = environment_.restartInfo;
    // Without a restart manager the keys are still present, as an empty name and two false values.
    reply["macUsername"] = restart ? restart->currentUser() : std::string();
    reply["fileVaultActive"] = restart && restart->isFileVaultActive();
    reply["supportsAuthRestart"] = restart && restart->supportsAuthRestart();
    try {
        return jsonText(reply);
    } catch (const nlohmann::json::exception&) {
        // If some value above cannot be serialised, the login still succeeds with this short
        // answer, which lacks the token and the host details.
        nlohmann::ordered_json fallback{{"type", "authResult"},
                                        {"success", true},
                                        {"serverVersion", std::string(currentVersion())},
                                        {"serverBuildId", std::string(currentBuildId())}};
        return jsonText(fallback);
    }
}

// Step::end makes the session loop stop and tear the session down; Step::next keeps it reading. An
// exception thrown from here ends the session as well.
asio::awaitable<WebSessionCoordinator::Step> WebSessionCoordinator::handleAuth(SessionRun& run,
                                                                               const BrowserMessage& message) {
    const std::string& id = run.client->id();
    if (run.channel->isVirtual() && !run.client->isEncryptionReady()) {
        // Credentials never cross a relay in clear: a relayed login is only taken sealed.
        webLog.error("Web client authentication failed: {}", encryptionRequired);
        try {
            co_await run.channel->send(authFailureText(encryptionRequired));
        } catch (const std::exception&) {
        }
        // The pause comes after the answer and before the session ends, so each refused attempt
        // costs the browser at least 150 ms.
        co_await clock_.sleep(failedLoginPause, {});
        co_return Step::end;
    }
    run.channel->markLoggingIn();
    // Tried in this order, with a missing field read as empty and skipped. For example, a message
    // with a stale reconnectToken and the right password fails on the first, succeeds on the
    // second and logs in.
    const std::string credentials[] = {message.string("grantToken").value_or(""),
                                       message.string("reconnectToken").value_or(""),
                                       message.string("password").value_or("")};
    // If no credential was given, this value stands and is reported below with the fixed wording.
    WebLoginResult result{false, std::nullopt};
    for (const std::string& credential : credentials) {
        if (credential.empty())
            continue;
        result = co_await verifyOffThePool(credential);
        if (result.success)
            break;
    }
    if (!result.success) {
        const std::string error = result.error.value_or(std::string(incorrectPassword));
        try {
            // A refusal that cannot be sealed is simply not sent; the session ends either way.
            if (std::optional<std::string> text = run.client->sealedText(authFailureText(error)))
                co_await run.channel->send(std::move(*text));
        } catch (const std::exception&) {
        }
        webLog.error("Web client authentication failed: {}", error);
        co_await clock_.sleep(failedLoginPause, {});
        co_return Step::end;
    }
    // Tells teardown to call sessionEnded, which balances the sessionStarted call below even if a
    // later step throws.
    run.powerSessionStarted = true;
    if (environment_.power) {
        environment_.power->sessionStarted();
        environment_.power->wakeDisplay();
    }
    // The session counts as logged in before the browser hears of it, so nothing the browser does next
    // meets the login deadline or a capture stop that the login ended.
    run.authenticated->store(true);
    run.loginDeadline.cancel();
    run.channel->markAuthenticated();
    // A login ends the grace period of a delayed capture stop.
    cancelPendingStop();
    std::optional<std::string> text = run.client->sealedText(authResultSuccessText());
    // The browser would wait for an answer that never comes, so the exception ends the session and
    // teardown undoes the power state.
    if (!text)
        throw std::runtime_error("the login answer could not be sealed");
    co_await run.channel->send(std::move(*text));
    webLog.info("Web client authenticated successfully: {}", id);
    co_return Step::next;
}

// Can run before or after login, and a later hello replaces the earlier keys. The failures handled
// here return without ending the session or touching the keys in use.
asio::awaitable<void> WebSessionCoordinator::handleClientHello(SessionRun& run, const BrowserMessage& message) {
    const std::string& id = run.client->id();
    // Each handshake costs a key agreement, a signature and a derivation.
    if (++run.handshakes > handshakesPerChannel) {
        // The count rises before the fields are checked, so malformed hellos use up the allowance
        // too.
        webLog.error("Ignoring e2ee_client_hello beyond {} for client {}", handshakesPerChannel, id);
        co_return;
    }
    std::optional<Bytes> clientKey;
    std::optional<Bytes> clientNonce;
    if (std::optional<std::string> text = message.string("client_ecdh_pub"))
        clientKey = base64::decodeStrict(*text);
    if (std::optional<std::string> text = message.string("client_nonce"))
        clientNonce = base64::decodeStrict(*text);
    // A missing field and one that is not strict Base64 get the same answer.
    if (!clientKey || !clientNonce) {
        try {
            co_await run.channel->send(e2eeErrorText(invalidHello));
        } catch (const std::exception&) {
        }
        co_return;
    }
    std::shared_ptr<E2EESessionManager> manager;
    std::string agreementError;
    try {
        manager = std::make_shared<E2EESessionManager>();
        manager->completeKeyAgreement(*clientKey, *clientNonce, "");
    } catch (const std::exception& error) {
        agreementError = error.what();
        // The constructor may have succeeded before the agreement threw; a null manager is what
        // marks the failure below.
        manager.reset();
    }
    // The answer is sent here because C++ forbids co_await inside a catch block; agreementError
    // carries the text out of it.
    if (!manager) {
        webLog.error("E2EE key agreement failed: {}", agreementError);
        std::string reply;
        try {
            reply = e2eeErrorText(agreementError);
        } catch (const nlohmann::json::exception&) {
            co_return;
        }
        try {
            co_await run.channel->send(std::move(reply));
        } catch (const std::exception&) {
        }
        co_return;
    }
    // The client's nonce is part of the signed data, so a signature made for another hello does
    // not fit one with a new nonce.
    const Bytes payload = E2EESessionManager::canonicalHandshakeSignaturePayload(
        manager->hostPublicKeyX963(), *clientNonce, manager->hostNonce());
    const WebSessionProviders installed = providers();
    Bytes identityKey;
    if (installed.hostIdentityKeyProvider) {
        if (std::optional<Bytes> key = installed.hostIdentityKeyProvider())
            identityKey = std::move(*key);
    }
    // Stays empty when there is no signer or when it throws; the hello then goes out with an empty
    // signature field.
    Bytes signature;
    if (installed.hostIdentitySigner) {
        try {
            signature = installed.hostIdentitySigner(payload);
        } catch (const std::exception&) {
            signature.clear();
        }
    }
    nlohmann::json hello{{"type", "e2ee_server_hello"},
                         {"host_ecdh_pub", base64::encode(manager->hostPublicKeyX963())},
                         {"host_nonce", base64::encode(manager->hostNonce())},
                         {"host_identity_pub", base64::encode(identityKey)},
                         {"signature", base64::encode(signature)}};
    const std::string helloText = jsonText(hello);

    // The hello goes out before the new keys are used: nothing is sent to the client meanwhile, so no
    // message sealed with keys the browser does not know follows the hello, and a hello that cannot be
    // sent leaves the old keys in place.
    run.client->pauseForHandshake();
    bool sent = false;
    try {
        co_await run.channel->send(helloText);
        sent = true;
    } catch (const std::exception& error) {
        webLog.error("e2ee_server_hello could not be sent to {}: {}", id, error.what());
    }
    // Reached whether or not the send threw, so the pause above is ended in both cases. A null
    // manager means no new keys.
    run.client->endHandshake(sent ? manager : nullptr);
    if (!sent)
        co_return;
    webLog.info("🔒 E2EE handshake established for client {}. Media and inputs are now encrypted with AES-256-GCM.",
                id);
    std::shared_ptr<CapturePipeline> pipeline;
    {
        // A client not yet admitted to the capture has no frames to make good, so its hello asks
        // for nothing.
        std::lock_guard guard(lock_);
        if (activeSessions_.contains(id))
            pipeline = sharedPipeline_;
    }
    // Frames left out during the hello are made good by a key frame.
    if (pipeline)
        pipeline->requestKeyFrame(true);
}

} // namespace orvant
