#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant {

enum class HTTPServerErrorCase { listenerUnavailable };

// A web listener that could not be created: its port cannot be bound. The text ends with the system's.
class HTTPServerError : public OrvantError<HTTPServerError, HTTPServerErrorCase> {
public:
    static constexpr CaseTexts<Case, 1> texts{{"HTTP/WebSocket listener could not be created: "}};

    static HTTPServerError listenerUnavailable(const std::string& description) {
        return {Case::listenerUnavailable, std::string(texts[Case::listenerUnavailable]) + description};
    }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
