#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvant {

// An absolute URL, checked on construction: a scheme, then either "//" host [":" port] path with an
// optional query and fragment ("https://h.example:8443/ws"), or an opaque part ("mailto:a@h.example").
// Only printable ASCII without blanks is accepted, and no user information before the host.
class URL {
public:
    // Fails with EditionConfigError::Case::invalidURL.
    explicit URL(std::string text);

    const std::string& string() const { return text_; }
    // Lower-cased.
    const std::string& scheme() const { return scheme_; }
    bool hasAuthority() const { return hasAuthority_; }
    // Empty for an opaque URL; an IPv6 literal keeps its brackets.
    const std::string& host() const { return host_; }
    std::optional<std::uint16_t> port() const { return port_; }
    // The host and, when given, ":" and the port.
    std::string authority() const;
    // For an opaque URL, the opaque part.
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::string scheme_;
    bool hasAuthority_ = false;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

} // namespace orvant
