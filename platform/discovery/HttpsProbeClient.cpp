/*
 * Fetches a self-description over HTTPS with Boost.Asio and Beast, one coroutine per request.
 * get() turns the host text into an address, starts the coroutine on a new strand and returns;
 * Deliver later hands the body, or none, to the caller. Two time-outs run together: one renewed
 * for each step, and one timer for the whole exchange that closes the connection. The stream and
 * that timer share the request's strand, so they need no lock.
 */
#include "platform/discovery/ProbeClient.h"
#include "platform/runtime/Runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

// The only translation unit that includes Beast: it is slow to compile.

namespace orvant {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A self-description is small; a larger body is not one.
constexpr std::uint64_t bodyLimit = 64 * 1024;

using ProbeStream = beast::ssl_stream<beast::tcp_stream>;

struct Exchange {
    // The timer starts counting here, before the connect, so the whole-request limit covers
    // connecting too.
    Exchange(const asio::any_io_executor& executor, asio::ssl::context& context,
             std::chrono::milliseconds resourceTimeout)
        : stream(executor, context)
        , deadline(executor, resourceTimeout) {}
    ProbeStream stream;
    asio::steady_timer deadline;
};

// Holds the exchange weakly, so a pending wait does not keep a finished one alive. A cancelled
// wait arrives with an error and leaves the connection alone; otherwise the close makes the step
// in progress fail, which ends the coroutine without a body.
struct CloseAtDeadline {
    std::weak_ptr<Exchange> exchange;
    void operator()(boost::system::error_code error) const {
        if (error)
            return;
        if (auto strong = exchange.lock())
            beast::get_lowest_layer(strong->stream).close();
    }
};

// An exception that leaves the coroutine comes with a default-constructed optional, so the caller
// gets none in that case too.
struct Deliver {
    ProbeClient::Completion completion;
    void operator()(std::exception_ptr, std::optional<std::string> body) const {
        completion(std::move(body));
    }
};

class HttpsProbeClient final : public ProbeClient, public std::enable_shared_from_this<HttpsProbeClient> {
public:
    HttpsProbeClient(std::chrono::milliseconds requestTimeout, std::chrono::milliseconds resourceTimeout)
        : context_(asio::ssl::context::tls_client)
        , requestTimeout_(requestTimeout)
        , resourceTimeout_(resourceTimeout) {
        // Hosts present self-signed certificates; the probe only reads what they say about themselves.
        context_.set_verify_mode(asio::ssl::verify_none);
    }

    void get(const std::string& host, std::uint16_t port, const std::string& path,
             Completion completion) override {
        boost::system::error_code error;
        const asio::ip::address address = asio::ip::make_address(host, error);
        if (error) {
            // Posted rather than called directly, so the completion does not run inside get(). A
            // host name ends here, because only numeric addresses parse.
            asio::post(runtime::nextExecutor(), std::bind(std::move(completion), std::nullopt));
            return;
        }
        // The colons of an IPv6 address would run into the port, so it goes in brackets: host ::1
        // and port 8443 give [::1]:8443.
        const std::string hostField =
            address.is_v6() ? "[" + host + "]:" + std::to_string(port) : host + ":" + std::to_string(port);
        auto strand = runtime::makeStrand(runtime::nextExecutor());
        asio::co_spawn(strand, exchange(shared_from_this(), tcp::endpoint(address, port), hostField, path),
                       Deliver{std::move(completion)});
    }

private:
    // Parameters are taken by value because the coroutine outlives the call to get(); self keeps
    // the TLS context alive.
    static asio::awaitable<std::optional<std::string>> exchange(std::shared_ptr<HttpsProbeClient> self,
                                                                tcp::endpoint endpoint, std::string hostField,
                                                                std::string path) {
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        auto state = std::make_shared<Exchange>(executor, self->context_, self->resourceTimeout_);
        const std::chrono::milliseconds requestTimeout = self->requestTimeout_;
        state->deadline.async_wait(CloseAtDeadline{state});
        beast::tcp_stream& socket = beast::get_lowest_layer(state->stream);
        std::optional<std::string> body;
        try {
            // Each step gets a fresh allowance. With 800 ms per step and 1200 ms in all, a 700 ms
            // connect and a 400 ms handshake both pass, but only 100 ms are left for the rest.
            socket.expires_after(requestTimeout);
            co_await socket.async_connect(endpoint, asio::use_awaitable);
            socket.expires_after(requestTimeout);
            co_await state->stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
            http::request<http::empty_body> request(http::verb::get, path, 11);
            request.set(http::field::host, hostField);
            request.set(http::field::connection, "close");
            socket.expires_after(requestTimeout);
            co_await http::async_write(state->stream, request, asio::use_awaitable);
            beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            parser.body_limit(bodyLimit);
            socket.expires_after(requestTimeout);
            co_await http::async_read(state->stream, buffer, parser, asio::use_awaitable);
            // Set only after the complete response was read, so a failure or an oversized body
            // leaves it empty.
            body = std::move(parser.get().body());
        } catch (const boost::system::system_error&) {
        }
        state->deadline.cancel();
        socket.close();
        co_return body;
    }

    asio::ssl::context context_;
    std::chrono::milliseconds requestTimeout_;
    std::chrono::milliseconds resourceTimeout_;
};

} // namespace

std::shared_ptr<ProbeClient> ProbeClient::system() {
    static const std::shared_ptr<ProbeClient> client =
        make(std::chrono::milliseconds(800), std::chrono::milliseconds(1200));
    return client;
}

std::shared_ptr<ProbeClient> ProbeClient::make(std::chrono::milliseconds request,
                                               std::chrono::milliseconds resource) {
    return std::make_shared<HttpsProbeClient>(request, resource);
}

} // namespace orvant
