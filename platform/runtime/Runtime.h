#pragma once

#include "platform/runtime/OrvantError.h"

#include <boost/asio.hpp>
#include <cstddef>

namespace orvant::runtime {

namespace asio = boost::asio;

using Executor = asio::io_context::executor_type;
// Strands are built from the concrete io_context executor: a strand over any_io_executor trips a
// ThreadSanitizer false positive inside Asio.
using Strand = asio::strand<Executor>;

// The process runs its work on a pool of single-thread io_contexts, about one per core, started on first
// use. Binding: an object and everything that serves it (a connection, its sender, the task producing its
// packets) run on one context, so work handed between them never wakes another thread. Whoever makes a
// serving object passes it the executor of the object it serves (`contextOf(strand)`); only an object that
// serves nothing in particular takes a context from the pool, with `nextContext()`.

// A context of the pool, each call the next one in turn.
asio::io_context& nextContext();
Executor nextExecutor();
// How many contexts (and threads) the pool has.
std::size_t contextCount();

// The context a strand runs on, for binding what serves its owner to the same thread.
inline Executor contextOf(const Strand& strand) {
    return strand.get_inner_executor();
}
// A new strand (an actor, a serial queue) on `executor`'s context.
inline Strand makeStrand(const Executor& executor) {
    return asio::make_strand(executor);
}

enum class CancellationErrorCase { cancelled };

// Thrown by every cancellable wait when its stop token is triggered.
class CancellationError : public OrvantError<CancellationError, CancellationErrorCase> {
public:
    static constexpr CaseTexts<Case, 1> texts{{"cancelled"}};
    CancellationError()
        : OrvantError(Case::cancelled) {}
};

enum class TimeoutErrorCase { timedOut };

// Thrown by blocking bridges whose deadline passed.
class TimeoutError : public OrvantError<TimeoutError, TimeoutErrorCase> {
public:
    static constexpr CaseTexts<Case, 1> texts{{"timed out"}};
    TimeoutError()
        : OrvantError(Case::timedOut) {}
};

// An empty value for waits that deliver nothing.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

} // namespace orvant::runtime
