#pragma once

#include <boost/asio.hpp>
#include <exception>

namespace orvant::runtime {

namespace asio = boost::asio;

using Executor = asio::io_context::executor_type;
// Strands are built from the concrete io_context executor: a strand over any_io_executor trips a
// ThreadSanitizer false positive inside Asio.
using Strand = asio::strand<Executor>;

// The one io_context of the process, run by a pool of about one thread per core, started on first use.
asio::io_context& sharedContext();
Executor sharedExecutor();

// Thrown by every cancellable wait when its stop token is triggered.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Thrown by blocking bridges whose deadline passed.
class TimeoutError : public std::exception {
public:
    const char* what() const noexcept override { return "timed out"; }
};

// An empty value for waits that deliver nothing.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

} // namespace orvant::runtime
