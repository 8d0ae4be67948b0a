#pragma once

#include <boost/system/error_code.hpp>
#include <string>

namespace orvant {

// An error of the network layer: the system or TLS code and the text the transport carries verbatim.
struct NetworkError {
    boost::system::error_code code;
    std::string description;

    static NetworkError from(const boost::system::error_code& code);
};

} // namespace orvant
