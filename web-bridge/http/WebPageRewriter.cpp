/*
 * Edits the page as plain text, without parsing the HTML, so it relies on exact markers and leaves
 * the page alone where one is missing. The version stamps go in first, then the viewer's address
 * is chosen from the Host value or the local addresses, and last the configuration, address field
 * and screen link are filled in.
 */
#include "web-bridge/http/WebPageRewriter.h"

#include "web-bridge/http/HostHeader.h"
#include "web-bridge/http/WebTextEscaping.h"

namespace orvant::WebPageRewriter {

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continuing after the inserted text keeps the loop finite: the replacement for "</head>"
        // itself ends in "</head>" and would otherwise be found again forever.
        at += to.size();
    }
    return text;
}

// The first `prefix` followed by at least one character other than a quote, up to the next quote, gets
// the stamp in place of that run.
std::string stampFirst(std::string page, std::string_view prefix, const std::string& stamp) {
    std::size_t at = 0;
    while ((at = page.find(prefix, at)) != std::string::npos) {
        const std::size_t valueStart = at + prefix.size();
        std::size_t valueEnd = page.find_first_of("\"'", valueStart);
        if (valueEnd == std::string::npos)
            valueEnd = page.size();
        // With stamp 1700000000, "app.js?v=12" before a quote becomes "app.js?v=1700000000". A
        // prefix directly followed by a quote has no value to replace, so the search moves on to
        // the next one.
        if (valueEnd > valueStart) {
            page.replace(valueStart, valueEnd - valueStart, stamp);
            return page;
        }
        at = valueStart;
    }
    return page;
}

std::uint16_t pagePort(const ServerProbeMetadata& metadata) {
    if (metadata.httpsPort)
        return *metadata.httpsPort;
    return metadata.httpPort == 49390 ? 49393 : 49383;
}

} // namespace

std::string firstReachableAddress(const ServerProbeMetadata& metadata) {
    for (const std::string& address : metadata.localIPs) {
        if (!address.empty() && !address.starts_with("127."))
            return address;
    }
    return "127.0.0.1";
}

std::string rewrite(std::string page, std::string_view hostHeader, const ServerProbeMetadata& metadata,
                    std::int64_t stamp) {
    const std::string stampText = std::to_string(stamp);
    // Stamping precedes the insertions below, so the first match is found in the page's own text
    // and not in the inserted JSON.
    page = stampFirst(std::move(page), "app.js?v=", stampText);
    page = stampFirst(std::move(page), "style.css?v=", stampText);

    const std::string firstIP = firstReachableAddress(metadata);
    // A Host value the viewer reached us by is kept; an invalid or loopback one gives way to an address
    // other machines can reach.
    const std::optional<HostHeader> host = HostHeader::parse(hostHeader);
    const bool useHost = host && !host->isLoopback();
    // The Host text keeps the port the viewer used, or none if none was sent; the fallback needs
    // one added.
    const std::string address = useHost ? host->text() : firstIP + ":" + std::to_string(pagePort(metadata));
    const std::string vncHost = useHost ? host->host() : firstIP;

    std::string json;
    try {
        json = WebTextEscaping::jsonForScript(metadata.encodeJSON());
    } catch (const std::exception&) {
        // A description that cannot be encoded costs the page its configuration, not the whole
        // answer.
        json = "{}";
    }
    page = replaceAll(std::move(page), "</head>",
                      "<script id=\"__server_meta__\">window.__SERVER_CONFIG__ = " + json + ";</script>\n</head>");
    page = replaceAll(std::move(page), "id=\"serverAddress\"",
                      "id=\"serverAddress\" value=\"" + WebTextEscaping::htmlAttribute(address) + "\"");
    page = replaceAll(std::move(page), "vnc://127.0.0.1:5900",
                      "vnc://" + WebTextEscaping::htmlAttribute(vncHost) + ":5900");
    return page;
}

} // namespace orvant::WebPageRewriter
