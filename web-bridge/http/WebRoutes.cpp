/*
 * Decides the answer to one parsed HTTP request. respond tests the cases in a fixed order:
 * redirect to HTTPS, WebSocket upgrade, log, probe, restart, LAN servers, and last the client's
 * files. It returns either finished answer bytes or an upgrade key with the bytes that came along.
 * The helpers take what they need from the shared context, much of which is optional, and each has
 * a fallback for a missing part. Restart and LAN discovery suspend the coroutine while they work;
 * the other answers are built directly.
 */
#include "web-bridge/http/WebRoutes.h"

#include "platform/log/LogLine.h"
#include "platform/log/Logger.h"
#include "protocol/UTF8.h"
#include "security/WhiteSpace.h"
#include "web-bridge/BlockingWork.h"
#include "web-bridge/http/AsciiCase.h"
#include "web-bridge/http/HTTPAnswers.h"
#include "web-bridge/http/HostHeader.h"
#include "web-bridge/http/WebPageRewriter.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace orvant::WebRoutes {

namespace {

using Json = nlohmann::json;

const Logger& logger() {
    static constexpr Logger log("local.orvant.web", "HTTPWebSocketServer");
    return log;
}

bool isOneOf(const std::string& path, std::initializer_list<std::string_view> paths) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Gives none for a broken escape or for a result that is not UTF-8, and leaves "+" as it is.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Two characters must follow the "%": in "a%20b" it is at 1 and index 3 exists, while
        // "a%2" fails. Checking both for hex digits first means std::stoi below cannot throw.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    // Checked once at the end, since one character may span several escapes, as in "%C3%A9".
    if (!isValidUTF8(asBytes(decoded)))
        return std::nullopt;
    return decoded;
}

// The last "msg" parameter of the query (between the first and any second "?"), percent-decoded.
std::string logMessageOf(const HTTPRequest& request) {
    std::string message;
    const std::size_t question = request.target.find('?');
    if (question != std::string::npos) {
        std::string_view query(request.target);
        query.remove_prefix(question + 1);
        query = query.substr(0, query.find('?'));
        while (true) {
            const std::size_t amp = query.find('&');
            std::string_view piece = query.substr(0, amp);
            const std::size_t equals = piece.find('=');
            if (equals != std::string_view::npos && piece.substr(0, equals) == "msg") {
                std::string_view value = piece.substr(equals + 1);
                value = value.substr(0, value.find('='));
                // Each later "msg" replaces the earlier one, even with an empty value. Text that
                // does not decode is kept raw so the message is not lost.
                message = percentDecoded(value).value_or(std::string(value));
            }
            if (amp == std::string_view::npos)
                break;
            query.remove_prefix(amp + 1);
        }
    }
    // The body is a second choice, used when the query gave no text: "?msg=a" with a body logs
    // "a".
    if (message.empty() && !request.body.empty() && isValidUTF8(request.body))
        message.assign(request.body.begin(), request.body.end());
    return message;
}

ServerProbeMetadata metadataOf(const WebRouteContext& context) {
    return context.metadataProvider ? context.metadataProvider()
                                    : ServerProbeMetadata::defaultValue(context.port);
}

std::string restartJSON(bool success, const std::string& message) {
    try {
        // dump throws on a string that is not valid UTF-8, and the message can come from an
        // exception's text, so this case ends in an empty object.
        return Json{{"success", success}, {"message", message}}.dump();
    } catch (const Json::exception&) {
        return "{}";
    }
}

Bytes redirectAnswer(const HTTPRequest& request, std::uint16_t httpsPort,
                     const std::optional<std::string>& ownAddress) {
    std::string host = ownAddress.value_or("localhost");
    if (const std::string* value = request.header("host")) {
        if (std::optional<HostHeader> parsed = HostHeader::parse(*value))
            host = parsed->host();
    }
    return HTTPAnswers::redirect("https://" + host + ":" + std::to_string(httpsPort) + request.target);
}

// A logged message is cut to this many bytes, at the start of a character, so that a line costs the logs
// little whatever a request carries (a body may have a megabyte).
constexpr std::size_t maximumLoggedMessageBytes = 1024;

std::string cutForLog(std::string message) {
    if (message.size() <= maximumLoggedMessageBytes)
        return message;
    std::size_t end = maximumLoggedMessageBytes;
    // message[end] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut
    // would split a character, so it moves back: with a two-byte character at 1023 and 1024, 1023
    // bytes are kept.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
        --end;
    // Read before the resize, so that the note gives the full length.
    const std::size_t size = message.size();
    message.resize(end);
    return message + "... (" + std::to_string(size) + " bytes)";
}

// What follows a logged line when lines of its address were left out before it.
std::string leftOutNote(std::uint64_t count, const std::string& address) {
    if (count == 0)
        return {};
    return " (" + std::to_string(count) + " earlier line" + (count == 1 ? "" : "s") + " from " +
           (address.empty() ? std::string("this address") : address) + " left out)";
}

Bytes logAnswer(const HTTPRequest& request, const WebRouteContext& context, const std::string& peerAddress) {
    const std::string message = cutForLog(logMessageOf(request));
    // An empty message is neither logged nor put to the throttle, yet the client gets the same
    // answer as for a logged one.
    if (!message.empty()) {
        ClientLogThrottle::Admission admission{.toClientLog = true, .toHostLog = true};
        if (context.logThrottle)
            admission = context.logThrottle->admit(peerAddress);
        // The two logs are admitted separately, each with its own count of lines left out, so one
        // may take a line that the other drops.
        if (admission.toClientLog && context.clientLog)
            context.clientLog->append(message + leftOutNote(admission.clientLogLeftOut, peerAddress),
                                      context.clock->wallNow());
        if (admission.toHostLog)
            logger().info("WebClient: {}{}", logLine(message),
                          leftOutNote(admission.hostLogLeftOut, peerAddress));
    }
    return HTTPAnswers::logAccepted();
}

// The request is a reference into respond's own coroutine frame, which stays alive because respond
// awaits this call. Starting it without awaiting would leave the reference dangling across a
// suspension.
asio::awaitable<Bytes> restartAnswer(const HTTPRequest& request, std::shared_ptr<const WebRouteContext> context) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // test refuses along with arrays and bare values.
    const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (request.body.empty() || body.is_discarded() || !body.is_object())
        co_return HTTPAnswers::restart(false, restartJSON(false, "Invalid JSON body"));

    const auto credential = body.find(credentialMember);
    // A missing login check refuses the request just as a missing credential does, so a host
    // without one never restarts from here.
    if (credential == body.end() || !credential->is_string() || credential->get<std::string>().empty() ||
        !context->loginCheck)
        co_return HTTPAnswers::restart(false, restartJSON(false, "Authentication required"));
    // The bound call owns copies of the function and the credential, so it does not depend on the
    // parsed body while it runs.
    std::function<WebLoginResult()> check = std::bind(context->loginCheck, credential->get<std::string>());
    const WebLoginResult login = co_await runBlockingWork(std::move(check));
    if (!login.success)
        co_return HTTPAnswers::restart(false, restartJSON(false, login.error.value_or("Authentication failed")));
    // Tested after the login, so a caller who has not logged in is not told whether this host can
    // restart.
    if (!context->performAuthRestart)
        co_return HTTPAnswers::restart(false, restartJSON(false, "Restart is not available on this host"));

    std::optional<std::string> username;
    // Optional members of the wrong type are treated as absent instead of failing the request. A
    // user name of nothing but white space also counts as none.
    if (auto member = body.find("username"); member != body.end() && member->is_string()) {
        std::string name(trimmingWhiteSpace(member->get<std::string>()));
        if (!name.empty())
            username = std::move(name);
    }
    std::string password;
    // Unlike the user name, the password is not trimmed, since spaces may belong to it.
    if (auto member = body.find("password"); member != body.end() && member->is_string())
        password = member->get<std::string>();
    // True unless the body holds a real boolean; the string "false" leaves it true.
    bool reopenWindows = true;
    if (auto member = body.find("reopenWindows"); member != body.end() && member->is_boolean())
        reopenWindows = member->get<bool>();

    std::function<std::string()> restart =
        std::bind(context->performAuthRestart, std::move(username), std::move(password), reopenWindows);
    bool success = true;
    std::string message;
    // A failed restart is reported by exception, whose text becomes the message; a normal return
    // supplies the message for success.
    try {
        message = co_await runBlockingWork(std::move(restart));
    } catch (const std::exception& error) {
        success = false;
        message = error.what();
    }
    co_return HTTPAnswers::restart(success, restartJSON(success, message));
}

asio::awaitable<Bytes> lanServersAnswer(bool withBody, std::shared_ptr<const WebRouteContext> context) {
    std::optional<ServerProbeMetadata> metadata;
    if (context->metadataProvider)
        metadata = context->metadataProvider();
    // Without a scanner the list stays empty and the answer is still a valid one. HEAD runs the
    // same discovery as GET; the flag only reaches the building of the answer.
    std::vector<DiscoveredLanPeer> peers;
    if (context->scanner)
        peers = co_await context->scanner->discoverPeers(std::move(metadata), false);
    std::string json;
    try {
        json = DiscoveredLanPeer::encodeList(peers);
    } catch (const Json::exception&) {
        json = "[]";
    }
    co_return HTTPAnswers::discovery(json, withBody);
}

Bytes probeAnswer(bool withBody, const WebRouteContext& context) {
    std::string json;
    try {
        json = metadataOf(context).encodeJSON();
    } catch (const Json::exception&) {
        json = "{}";
    }
    return HTTPAnswers::discovery(json, withBody);
}

std::string fileNameOf(const std::string& path) {
    // The bare addresses of the client all mean its start page.
    if (path == "/" || path == "/client" || path == "/client/")
        return "index.html";
    std::string_view name(path);
    if (name.starts_with("/client/")) {
        // "/client/" has 8 characters: "/client/app.js" and "/app.js/" both give "app.js". A path
        // of slashes alone ends up empty and means the start page too.
        name.remove_prefix(8);
    } else {
        while (!name.empty() && name.front() == '/')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == '/')
            name.remove_suffix(1);
    }
    return name.empty() ? "index.html" : std::string(name);
}

Bytes fileAnswer(const HTTPRequest& request, const WebRouteContext& context) {
    const std::string name = fileNameOf(request.path);
    // A context may bring its own assets; otherwise the shared standard set serves.
    const WebClientAssets& assets = context.assets ? *context.assets : WebClientAssets::standard();
    std::optional<WebClientAssets::Asset> asset = assets.loadAsset(name, context.edition());
    if (!asset)
        return HTTPAnswers::notFound();
    const bool isGet = request.method == "GET";
    // Rewriting treats the page as text, so a start page that is not valid UTF-8 is sent
    // unchanged.
    if (isGet && name == "index.html" && isValidUTF8(asset->bytes)) {
        const std::string* host = request.header("host");
        const auto stamp =
            std::chrono::duration_cast<std::chrono::seconds>(context.clock->wallNow().time_since_epoch());
        std::string page = WebPageRewriter::rewrite(std::string(asset->bytes.begin(), asset->bytes.end()),
                                                    host ? *host : std::string(), metadataOf(context),
                                                    stamp.count());
        return HTTPAnswers::file(asset->mimeType, asBytes(page), true);
    }
    return HTTPAnswers::file(asset->mimeType, asset->bytes, isGet);
}

} // namespace

// The Upgrade value must be exactly "websocket" in any letter case; a list of protocols does not
// match. A true result also promises that the key header exists, which respond relies on when it
// dereferences it.
bool isWebSocketUpgrade(const HTTPRequest& request) {
    const std::string* upgrade = request.header("upgrade");
    return request.method == "GET" && upgrade && asciiLowercased(*upgrade) == "websocket" &&
           request.header("sec-websocket-key");
}

// The parameters are taken by value so that they live in the coroutine frame across each
// suspension; method and path below refer into that copy of the request.
asio::awaitable<RouteOutcome> respond(HTTPRequest request, std::shared_ptr<const WebRouteContext> context,
                                      std::optional<std::string> ownAddress, std::string peerAddress) {
    RouteOutcome outcome;
    const std::string& method = request.method;
    const std::string& path = request.path;
    const bool readOnly = method == "GET" || method == "HEAD";
    const bool isLog = isOneOf(path, {"/log", "/debug"});
    const bool isProbe = isOneOf(path, {"/api/probe", "/probe", "/api/discover"});
    const bool isRestart = isOneOf(path, {"/api/auth-restart", "/api/authRestart"});
    const bool isLanServers = isOneOf(path, {"/api/lan-servers", "/api/peers"});

    // Comes before every other case, so on a redirecting port even upgrades, log lines and restart
    // requests are sent to HTTPS and not handled.
    if (context->redirectToHTTPSPort) {
        outcome.answer = redirectAnswer(request, *context->redirectToHTTPSPort, ownAddress);
        co_return outcome;
    }
    if (isWebSocketUpgrade(request)) {
        outcome.upgradeKey = std::string(trimmingWhiteSpace(*request.header("sec-websocket-key")));
        // Bytes read past the request's head are handed on as the start of the WebSocket stream.
        // Moving the body out is fine because the request is not used again on this path.
        outcome.frames = std::move(request.body);
        co_return outcome;
    }
    // The method is not looked at here, so a GET with "msg" and a POST with a body both log.
    if (isLog) {
        outcome.answer = logAnswer(request, *context, peerAddress);
        co_return outcome;
    }
    // A method not handled in this block falls through: POST ends at the not-found answer below.
    // The two API blocks after it work the same way.
    if (isProbe) {
        if (method == "OPTIONS") {
            outcome.answer = HTTPAnswers::readOnlyPreflight();
            co_return outcome;
        }
        if (readOnly) {
            outcome.answer = probeAnswer(method == "GET", *context);
            co_return outcome;
        }
    }
    if (isRestart) {
        if (method == "OPTIONS") {
            outcome.answer = HTTPAnswers::restartPreflight();
            co_return outcome;
        }
        if (method == "POST") {
            outcome.answer = co_await restartAnswer(request, context);
            co_return outcome;
        }
    }
    if (isLanServers) {
        if (method == "OPTIONS") {
            outcome.answer = HTTPAnswers::readOnlyPreflight();
            co_return outcome;
        }
        if (readOnly) {
            outcome.answer = co_await lanServersAnswer(method == "GET", context);
            co_return outcome;
        }
    }
    // What remains is a lookup of client files, for GET and HEAD only. A GET of
    // "/api/auth-restart" also gets that far and is not found, as the name is not in the asset
    // table.
    if (!readOnly) {
        outcome.answer = HTTPAnswers::notFound();
        co_return outcome;
    }
    outcome.answer = fileAnswer(request, *context);
    co_return outcome;
}

} // namespace orvant::WebRoutes

namespace orvant {

std::string loginLockedText(LicensingEdition edition, int seconds) {
    // At least one second is shown, so 0 or a negative rest reads as "1s" and not as a lock that
    // is already over.
    const std::string n = std::to_string(std::max(seconds, 1));
    return edition == LicensingEdition::ru ? "Вход временно заблокирован на " + n + " сек. из-за неверных попыток."
                                           : "Login locked for " + n + "s due to failed attempts.";
}

} // namespace orvant
