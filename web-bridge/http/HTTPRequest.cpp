/*
 * Turns the bytes of a request head into an HTTPRequest. The head is checked as UTF-8 once, then
 * cut into views: at CR LF into lines, at blanks in the first line, at the first colon in the
 * others. The views point into the caller's bytes and are copied into strings before parse
 * returns; the body stays empty for the caller to fill.
 */
#include "web-bridge/http/HTTPRequest.h"

#include "protocol/UTF8.h"
#include "web-bridge/http/AsciiCase.h"

#include <algorithm>
#include <vector>

namespace orvant {

namespace {

std::string_view trimBlanksAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    // At least one piece comes back, so front() can be taken unchecked. Two blanks in a row yield
    // an empty piece between them.
    while (true) {
        std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            pieces.push_back(text);
            return pieces;
        }
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

bool holdsControlCharacter(std::string_view text) {
    // Taken as unsigned, or UTF-8 bytes from 0x80 up could be negative and pass for control
    // characters.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

} // namespace

const std::string* HTTPRequest::header(std::string_view name) const {
    auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
}

std::optional<HTTPRequest> HTTPRequest::parse(ByteView head) {
    if (!isValidUTF8(head))
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    std::vector<std::string_view> lines = split(text, "\r\n");
    std::vector<std::string_view> requestLine = split(lines.front(), " ");
    if (requestLine.size() < 2 || holdsControlCharacter(requestLine[1]))
        return std::nullopt;

    HTTPRequest request;
    request.method = asciiUppercased(requestLine[0]);
    request.target = std::string(requestLine[1]);
    // Without a "?", find gives npos and substr takes the whole target.
    request.path = request.target.substr(0, request.target.find('?'));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name = asciiLowercased(trimBlanksAndTabs(lines[i].substr(0, colon)));
        // Later colons stay in the value: "Host: a:80" is stored as "host" with "a:80".
        request.headers[std::move(name)] = std::string(trimBlanksAndTabs(lines[i].substr(colon + 1)));
    }
    return request;
}

} // namespace orvant
