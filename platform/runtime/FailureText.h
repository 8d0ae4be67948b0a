#pragma once

#include <exception>
#include <string>

namespace orvant {

// The text of a failure caught as an exception_ptr, for logs and status lines.
inline std::string describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace orvant
