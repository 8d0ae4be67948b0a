#include "platform/network/ConnectionState.h"

namespace orvant {

namespace {

std::string withError(const char* name, const std::optional<NetworkError>& error) {
    if (!error)
        return name;
    return std::string(name) + "(" + error->description + ")";
}

} // namespace

std::string ConnectionState::description() const {
    switch (kind) {
    case Kind::setup:
        return "setup";
    case Kind::preparing:
        return "preparing";
    case Kind::waiting:
        return withError("waiting", error);
    case Kind::ready:
        return "ready";
    case Kind::failed:
        return withError("failed", error);
    case Kind::cancelled:
        return "cancelled";
    }
    return "unknown";
}

std::string ListenerState::description() const {
    switch (kind) {
    case Kind::setup:
        return "setup";
    case Kind::ready:
        return "ready";
    case Kind::failed:
        return withError("failed", error);
    case Kind::cancelled:
        return "cancelled";
    }
    return "unknown";
}

} // namespace orvant
