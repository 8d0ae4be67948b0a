/*
 * Finds the host text of a control connection's peer, polling until one is known.
 * resolvedRemoteHost calls currentResolvedHostString repeatedly; that in turn reads the connection
 * on its queue, hopping there when the caller runs elsewhere. The remote endpoint's address wins
 * over the connection's own host string, and either one loses its zone suffix. The channel
 * template is also instantiated here for control frames.
 */
#include "transport/ControlConnection.h"

#include "platform/runtime/OnStrand.h"
#include "platform/runtime/Sleep.h"
#include "transport/ChannelConnectionImpl.h"

namespace orvant {

template class ChannelConnection<ControlChannel>;

const Logger& ControlChannel::logger() {
    static const Logger log("local.orvant.transport", "ControlConnection");
    return log;
}

std::string ControlConnection::cleanHostString(const std::string& host) {
    std::size_t zone = host.find('%');
    // A "%" at position 0 would leave an empty host, so such text comes back whole; "fe80::1%eth0"
    // becomes "fe80::1".
    if (zone == 0 || zone == std::string::npos)
        return host;
    return host.substr(0, zone);
}

std::optional<std::string> ControlConnection::extractCurrentRemoteHostString() const {
    if (auto remote = connection()->remoteEndpoint())
        return cleanHostString(remote->address().to_string());
    if (!connection()->host().empty())
        return cleanHostString(connection()->host());
    return std::nullopt;
}

// Shares ownership of the connection, so it stays alive until the read has run on the queue.
struct ControlConnection::ReadHost {
    std::shared_ptr<const ControlConnection> connection;
    std::optional<std::string> operator()() const { return connection->extractCurrentRemoteHostString(); }
};

asio::awaitable<std::optional<std::string>> ControlConnection::currentResolvedHostString() {
    if (queue().running_in_this_thread())
        co_return extractCurrentRemoteHostString();
    ReadHost read{std::static_pointer_cast<const ControlConnection>(shared_from_this())};
    co_return co_await runtime::onStrand(queue(), std::move(read));
}

asio::awaitable<std::string> ControlConnection::resolvedRemoteHost() {
    // Each of the 30 tries without a host is followed by a 100 ms pause, so the error comes after
    // about 3 seconds.
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::optional<std::string> host = co_await currentResolvedHostString();
        if (host)
            co_return cleanHostString(*host);
        co_await runtime::sleepFor(std::chrono::milliseconds(100));
    }
    throw ControlTransportError::unresolvedRemoteEndpoint();
}

} // namespace orvant
