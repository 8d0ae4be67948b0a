/*
 * Renders connection and listener states as text: the bare state name, or name plus error
 * description in parentheses, such as failed(timed out).
 */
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
    // Indexed by the enum's numeric value, so the order must match Kind.
    static constexpr const char* names[] = {"setup", "preparing", "waiting", "ready", "failed", "cancelled"};
    return withError(names[static_cast<int>(kind)], error);
}

std::string ListenerState::description() const {
    static constexpr const char* names[] = {"setup", "ready", "failed", "cancelled"};
    return withError(names[static_cast<int>(kind)], error);
}

} // namespace orvant
