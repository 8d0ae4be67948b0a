/*
 * Builds complete HTTP/1.1 answers as bytes ready to send. Fixed answers are single literals;
 * those with a body compute Content-Length first and join head and body in withBody. The functions
 * share no state, and each returns bytes of its own, so arguments need to live only for the call.
 */
#include "web-bridge/http/HTTPAnswers.h"

namespace orvant::HTTPAnswers {

namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Leaving the body out changes nothing in the head, so a HEAD answer still states the length a GET
// would carry.
Bytes withBody(std::string head, ByteView body, bool includeBody) {
    Bytes answer = bytesOf(head);
    if (includeBody)
        answer.insert(answer.end(), body.begin(), body.end());
    return answer;
}

} // namespace

// The zero length tells the client that no body follows.
Bytes notFound() {
    return bytesOf("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// The Content-Length is written by hand and must change with the text: "OK" is 2 bytes.
Bytes logAccepted() {
    return bytesOf("HTTP/1.1 200 OK\r\n"
                   "Content-Type: text/plain\r\n"
                   "Content-Length: 2\r\n"
                   "Access-Control-Allow-Origin: *\r\n"
                   "Connection: close\r\n"
                   "\r\n"
                   "OK");
}

// A 204 has no body, so it carries no Content-Length. Max-Age lets a browser reuse the answer for
// up to 86400 seconds, one day, though browsers may cap it lower.
Bytes readOnlyPreflight() {
    return bytesOf("HTTP/1.1 204 No Content\r\n"
                   "Access-Control-Allow-Origin: *\r\n"
                   "Access-Control-Allow-Methods: GET, OPTIONS, HEAD\r\n"
                   "Access-Control-Allow-Headers: *\r\n"
                   "Access-Control-Allow-Private-Network: true\r\n"
                   "Access-Control-Max-Age: 86400\r\n"
                   "Connection: close\r\n"
                   "\r\n");
}

// Differs from the read-only preflight in the methods alone.
Bytes restartPreflight() {
    return bytesOf("HTTP/1.1 204 No Content\r\n"
                   "Access-Control-Allow-Origin: *\r\n"
                   "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
                   "Access-Control-Allow-Headers: *\r\n"
                   "Access-Control-Allow-Private-Network: true\r\n"
                   "Access-Control-Max-Age: 86400\r\n"
                   "Connection: close\r\n"
                   "\r\n");
}

// Browsers may cache a 301 and go straight to the new location next time.
Bytes redirect(std::string_view location) {
    return bytesOf("HTTP/1.1 301 Moved Permanently\r\nLocation: " + std::string(location) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

Bytes discovery(std::string_view json, bool includeBody) {
    std::string head = "HTTP/1.1 200 OK\r\n"
                       "Content-Type: application/json; charset=utf-8\r\n"
                       "Content-Length: " +
                       std::to_string(json.size()) +
                       "\r\n"
                       "Access-Control-Allow-Origin: *\r\n"
                       "Access-Control-Allow-Methods: GET, OPTIONS, HEAD\r\n"
                       "Access-Control-Allow-Headers: *\r\n"
                       "Access-Control-Allow-Private-Network: true\r\n"
                       "Cache-Control: no-cache, no-store, must-revalidate\r\n"
                       "Connection: close\r\n"
                       "\r\n";
    return withBody(std::move(head), asBytes(json), includeBody);
}

Bytes restart(bool success, std::string_view json) {
    // The std::string at the front is needed, as two C strings cannot be joined with +.
    std::string head = std::string("HTTP/1.1 ") + (success ? "200 OK" : "400 Bad Request") +
                       "\r\n"
                       "Content-Type: application/json; charset=utf-8\r\n"
                       "Content-Length: " +
                       std::to_string(json.size()) +
                       "\r\n"
                       "Access-Control-Allow-Origin: *\r\n"
                       "Connection: close\r\n"
                       "\r\n";
    return withBody(std::move(head), asBytes(json), true);
}

Bytes file(std::string_view mimeType, ByteView content, bool includeBody) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(mimeType) +
                       "\r\nContent-Length: " + std::to_string(content.size()) +
                       "\r\n"
                       "Cache-Control: no-cache, no-store, must-revalidate, max-age=0, post-check=0, pre-check=0\r\n"
                       "Pragma: no-cache\r\n"
                       "Expires: 0\r\n"
                       "Connection: close\r\n"
                       "Access-Control-Allow-Origin: *\r\n"
                       "\r\n";
    return withBody(std::move(head), content, includeBody);
}

// Has neither a Content-Length nor "Connection: close", because the connection stays open and
// carries WebSocket frames right after the blank line. The caller passes the accept key already
// computed from the client's key.
Bytes switchingProtocols(std::string_view acceptKey) {
    return bytesOf("HTTP/1.1 101 Switching Protocols\r\n"
                   "Upgrade: websocket\r\n"
                   "Connection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " +
                   std::string(acceptKey) + "\r\n\r\n");
}

} // namespace orvant::HTTPAnswers
