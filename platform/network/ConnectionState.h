#pragma once

#include "platform/network/NetworkError.h"

#include <optional>
#include <string>

namespace orvant {

// States a connection reports to its state handler, in the order they can occur.
struct ConnectionState {
    enum class Kind { setup, preparing, waiting, ready, failed, cancelled };

    Kind kind = Kind::setup;
    std::optional<NetworkError> error; // for waiting and failed

    std::string description() const;
};

// States a listener reports to its state handler.
struct ListenerState {
    enum class Kind { setup, ready, failed, cancelled };

    Kind kind = Kind::setup;
    std::optional<NetworkError> error; // for failed

    std::string description() const;
};

} // namespace orvant
