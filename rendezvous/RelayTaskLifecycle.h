#pragma once

#include "protocol/Bytes.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvant {

// The rules over a relay client's session tables: which socket a session is bound to, which session an
// incoming message belongs to, and which sessions a closing socket takes with it. Sockets are compared by
// identity; a message is only ever given to a session bound to the socket it arrived on.
namespace RelayTaskLifecycle {

template <class Socket> using Bindings = std::unordered_map<std::string, Socket>;
using ActiveSessions = std::unordered_set<std::string>;

constexpr std::size_t maximumSessionIDLength = 64;

// 1 to 64 bytes, each one of A-Z, a-z, 0-9, "_" and "-".
inline bool isValidSessionID(std::string_view id) {
    if (id.empty() || id.size() > maximumSessionIDLength)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// With an ID: that ID when it is valid, active and bound to this very socket. Without one: the socket's
// only active session, when it has exactly one.
template <class Socket>
std::optional<std::string> sessionID(const std::optional<std::string>& id, const Socket& socket,
                                     const Bindings<Socket>& bindings, const ActiveSessions& active) {
    if (id) {
        if (!isValidSessionID(*id) || !active.contains(*id))
            return std::nullopt;
        auto bound = bindings.find(*id);
        if (bound == bindings.end() || bound->second != socket)
            return std::nullopt;
        return id;
    }
    std::optional<std::string> only;
    for (const auto& [candidate, boundSocket] : bindings) {
        if (boundSocket != socket || !active.contains(candidate))
            continue;
        if (only)
            return std::nullopt;
        only = candidate;
    }
    return only;
}

struct IncomingPayload {
    std::string sessionID;
    Bytes payload;
};

// The session and payload of a received binary message. Framed (host links): one byte L (1 to 64), L bytes
// of ASCII session ID, then at least one payload byte, and the session must be bound to this socket; there
// is no fall-back to a guessed session. Unframed (the partner link): the whole message, for the socket's
// only session.
template <class Socket>
std::optional<IncomingPayload> incomingBinary(ByteView data, const Socket& socket, bool framed,
                                              const Bindings<Socket>& bindings, const ActiveSessions& active) {
    if (data.empty())
        return std::nullopt;
    if (!framed) {
        auto only = sessionID<Socket>(std::nullopt, socket, bindings, active);
        if (!only)
            return std::nullopt;
        return IncomingPayload{std::move(*only), Bytes(data.begin(), data.end())};
    }
    const std::size_t length = data[0];
    if (length < 1 || length > maximumSessionIDLength || length + 1 >= data.size())
        return std::nullopt;
    std::string id(reinterpret_cast<const char*>(data.data() + 1), length);
    auto found = sessionID<Socket>(id, socket, bindings, active);
    if (!found)
        return std::nullopt;
    return IncomingPayload{std::move(*found), Bytes(data.begin() + static_cast<std::ptrdiff_t>(length) + 1, data.end())};
}

// Removes every session bound to this socket from both tables and returns their IDs.
template <class Socket>
std::vector<std::string> detachSessions(const Socket& socket, Bindings<Socket>& bindings, ActiveSessions& active) {
    std::vector<std::string> detached;
    for (auto position = bindings.begin(); position != bindings.end();) {
        if (position->second == socket) {
            detached.push_back(position->first);
            active.erase(position->first);
            position = bindings.erase(position);
        } else {
            ++position;
        }
    }
    return detached;
}

} // namespace RelayTaskLifecycle

} // namespace orvant
