/*
 * Brings a browser from an open channel to a logged-in session, with encryption set up on the way
 * if the browser asks for it. A hello builds a fresh key manager, answers with the host's key,
 * nonce and signature, and gives the manager to the ClientSession once that answer has gone out. A
 * login tries the credentials it carries, then either ends the session or lifts the login deadline
 * and a pending capture stop. On a relayed channel the hello has to come first, because a login
 * there is refused until the keys are ready.
 */
#include "web-bridge/sessions/BrowserSession.h"

#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "web-bridge/sessions/WebSessionLog.h"

namespace orvant {


namespace {

constexpr std::string_view incorrectPassword = WebSessionLogin::incorrectPassword;
constexpr std::string_view invalidHello = "Invalid e2ee_client_hello parameters";
constexpr std::string_view encryptionRequired = "End-to-end encryption is required for relayed sessions";
constexpr std::chrono::milliseconds failedLoginPause{150};

// An error text that cannot be written as JSON, such as one with broken UTF-8, makes jsonText
// throw; the browser then gets the fixed wrong-password text instead of no answer.
std::string authFailureText(std::string_view error) {
    nlohmann::ordered_json reply{{"type", "authResult"}, {"success", false}, {"error", std::string(error)}};
    try {
        return jsonText(reply);
    } catch (const nlohmann::json::exception&) {
        nlohmann::ordered_json fallback{{"type", "authResult"}, {"success", false}, {"error", incorrectPassword}};
        return jsonText(fallback);
    }
}

std::string e2eeErrorText(std::string_view error) {
    nlohmann::ordered_json reply{{"type", "e2ee_error"}, {"error", std::string(error)}};
    return jsonText(reply);
}

} // namespace

asio::awaitable<BrowserSession::Step> BrowserSession::handleAuth(const BrowserMessage& message) {
    const std::string& id = client_->id();
    if (channel_->isVirtual() && !client_->isEncryptionReady()) {
        // Credentials never cross a relay in clear: a relayed login is only taken sealed.
        webLog.error("Web client authentication failed: {}", encryptionRequired);
        // A send that fails is swallowed, so the pause and the orderly end below still happen. The
        // later refusal does the same.
        try {
            co_await channel_->send(authFailureText(encryptionRequired));
        } catch (const std::exception&) {
        }
        co_await clock_.sleep(failedLoginPause, {});
        co_return Step::end;
    }
    channel_->markLoggingIn();
    // Tried in this order until one succeeds; absent ones are empty and skipped. A stale
    // reconnectToken with a correct password still logs in, because the second result replaces the
    // first. If all fail, the browser hears the error of the last one tried, and with no
    // credential at all the initial result stands and gives the wrong-password text.
    const std::string credentials[] = {message.string("grantToken").value_or(""),
                                       message.string("reconnectToken").value_or(""),
                                       message.string("password").value_or("")};
    WebLoginResult result{false, std::nullopt};
    for (const std::string& credential : credentials) {
        if (credential.empty())
            continue;
        result = co_await parts_.login->verifyOffThePool(credential);
        if (result.success)
            break;
    }
    if (!result.success) {
        const std::string error = result.error.value_or(std::string(incorrectPassword));
        try {
            if (std::optional<std::string> text = client_->sealedText(authFailureText(error)))
                co_await channel_->send(std::move(*text));
        } catch (const std::exception&) {
        }
        webLog.error("Web client authentication failed: {}", error);
        co_await clock_.sleep(failedLoginPause, {});
        co_return Step::end;
    }
    // Set even when there is no power part, and before the answer is sent, so it stays recorded if
    // sending throws.
    powerSessionStarted_ = true;
    if (environment_.power) {
        environment_.power->sessionStarted();
        environment_.power->wakeDisplay();
    }
    // The session counts as logged in before the browser hears of it, so nothing the browser does next
    // meets the login deadline or a capture stop that the login ended.
    authenticated_->store(true);
    loginDeadline_.cancel();
    channel_->markAuthenticated();
    // A login ends the grace period of a delayed capture stop.
    parts_.capture->cancelPendingStop();
    std::optional<std::string> text = client_->sealedText(parts_.login->successText());
    // sealedText gives nothing only when keys are in place but sealing failed. By now the session
    // already counts as logged in, so the exception leaves the handler with that state set.
    if (!text)
        throw std::runtime_error("the login answer could not be sealed");
    co_await channel_->send(std::move(*text));
    webLog.info("Web client authenticated successfully: {}", id);
    co_return Step::next;
}

asio::awaitable<BrowserSession::Step> BrowserSession::handleClientHello(const BrowserMessage& message) {
    const std::string& id = client_->id();
    // Each handshake costs a key agreement, a signature and a derivation.
    if (++handshakes_ > handshakesPerChannel) {
        // Hellos one to three go on and the fourth is dropped without a reply. The count rises
        // before any check, so malformed hellos use it up too. The session carries on with the
        // keys it has.
        webLog.error("Ignoring e2ee_client_hello beyond {} for client {}", handshakesPerChannel, id);
        co_return Step::next;
    }
    std::optional<Bytes> clientKey;
    std::optional<Bytes> clientNonce;
    if (std::optional<std::string> text = message.string("client_ecdh_pub"))
        clientKey = base64::decodeStrict(*text);
    if (std::optional<std::string> text = message.string("client_nonce"))
        clientNonce = base64::decodeStrict(*text);
    // A missing field and one that is not strict Base64 both leave the optional empty and get the
    // same answer.
    if (!clientKey || !clientNonce) {
        try {
            co_await channel_->send(e2eeErrorText(invalidHello));
        } catch (const std::exception&) {
        }
        co_return Step::next;
    }
    std::shared_ptr<E2EESessionManager> manager;
    // The error text is kept for later because C++ does not allow co_await inside a catch handler;
    // the reply has to be sent after the block, with a null manager marking the failure.
    std::string agreementError;
    try {
        manager = std::make_shared<E2EESessionManager>();
        manager->completeKeyAgreement(*clientKey, *clientNonce, "");
    } catch (const std::exception& error) {
        agreementError = error.what();
        manager.reset();
    }
    if (!manager) {
        webLog.error("E2EE key agreement failed: {}", agreementError);
        std::string reply;
        try {
            reply = e2eeErrorText(agreementError);
        } catch (const nlohmann::json::exception&) {
            co_return Step::next;
        }
        try {
            co_await channel_->send(std::move(reply));
        } catch (const std::exception&) {
        }
        co_return Step::next;
    }
    const Bytes payload = E2EESessionManager::canonicalHandshakeSignaturePayload(
        manager->hostPublicKeyX963(), *clientNonce, manager->hostNonce());
    // Fetched again for each hello, and held locally while the key and the signer are used.
    const WebSessionProviders installed = parts_.providers();
    Bytes identityKey;
    if (installed.hostIdentityKeyProvider) {
        if (std::optional<Bytes> key = installed.hostIdentityKeyProvider())
            identityKey = std::move(*key);
    }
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
    // Built before the pause begins, so an exception from it cannot leave the client paused.
    const std::string helloText = jsonText(hello);

    // The hello goes out before the new keys are used: nothing is sent to the client meanwhile, so no
    // message sealed with keys the browser does not know follows the hello, and a hello that cannot be
    // sent leaves the old keys in place.
    client_->pauseForHandshake();
    bool sent = false;
    try {
        // Goes straight to the channel: ClientSession::send would hold the hello back until the
        // pause ends, and the pause ends only after this send.
        co_await channel_->send(helloText);
        sent = true;
    } catch (const std::exception& error) {
        webLog.error("e2ee_server_hello could not be sent to {}: {}", id, error.what());
    }
    // Must run on both outcomes. If it were skipped, frames would go on being dropped and texts
    // would pile up until the byte limit closed the channel.
    client_->endHandshake(sent ? manager : nullptr);
    if (!sent)
        co_return Step::next;
    webLog.info("🔒 E2EE handshake established for client {}. Media and inputs are now encrypted with AES-256-GCM.",
                id);
    // Frames left out during the hello are made good by a key frame.
    parts_.capture->requestKeyFrameFor(id);
    co_return Step::next;
}

} // namespace orvant
