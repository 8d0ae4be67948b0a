#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvant::SubjectAltNames {

// The subjectAltName entries of a new host certificate, in order: DNS:localhost, DNS:*.local, the host name
// (and its first label + ".local" when it has a domain), then IP: entries for 127.0.0.1, ::1 and each of
// `interfaceAddresses` (numeric form; a "%scope" suffix is cut, repeats are dropped).
std::vector<std::string> entries(std::string_view hostName,
                                 const std::vector<std::string>& interfaceAddresses);

// entries() for this machine: the host name and the addresses of its interfaces that are up or running.
std::vector<std::string> forThisHost();

} // namespace orvant::SubjectAltNames
