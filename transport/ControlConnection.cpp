#include "transport/ControlConnection.h"

#include "platform/runtime/Sleep.h"
#include "platform/runtime/Suspend.h"
#include "transport/ChannelConnectionImpl.h"

#include <boost/asio/dispatch.hpp>

namespace orvant {

template class ChannelConnection<ControlChannel>;

const Logger& ControlChannel::logger() {
    static const Logger log("local.orvant.transport", "ControlConnection");
    return log;
}

std::string ControlConnection::cleanHostString(const std::string& host) {
    std::size_t zone = host.find('%');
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

namespace {

struct ReadHostOnQueue {
    std::function<std::optional<std::string>()> read;
    Connection::Strand queue;
    void operator()(runtime::ResumerPtr<std::optional<std::string>> caller) {
        auto reader = std::move(read);
        boost::asio::dispatch(queue,
                              [reader = std::move(reader), caller = std::shared_ptr(std::move(caller))] {
                                  caller->resumeWith(reader());
                              });
    }
};

} // namespace

asio::awaitable<std::optional<std::string>> ControlConnection::currentResolvedHostString() {
    if (queue().running_in_this_thread())
        co_return extractCurrentRemoteHostString();
    auto self = std::static_pointer_cast<ControlConnection>(shared_from_this());
    std::function<std::optional<std::string>()> read = [self] {
        return self->extractCurrentRemoteHostString();
    };
    ReadHostOnQueue onQueue{std::move(read), queue()};
    co_return co_await runtime::suspend<std::optional<std::string>>(std::move(onQueue));
}

asio::awaitable<std::string> ControlConnection::resolvedRemoteHost() {
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::optional<std::string> host = co_await currentResolvedHostString();
        if (host)
            co_return cleanHostString(*host);
        co_await runtime::sleepFor(std::chrono::milliseconds(100));
    }
    throw ControlTransportError::unresolvedRemoteEndpoint();
}

} // namespace orvant
