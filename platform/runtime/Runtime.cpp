#include "platform/runtime/Runtime.h"

#include "platform/log/Logger.h"
#include "platform/runtime/FailureText.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <openssl/ssl.h>
#include <pthread.h>
#include <thread>
#include <vector>

namespace orvant::runtime {
namespace {

constexpr Logger logger("local.orvant.platform", "Runtime");

// A handler that throws loses its own task, never the process: the context goes on with the next one.
// Asio lets the exception out of run() and takes up the queue again at the next call.
void runCatchingFailures(asio::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (...) {
            logger.error("a task on the pool failed and was dropped: {}", describeFailure(std::current_exception()));
        }
    }
}

// One io_context per thread. A handler posted from the context's own thread goes to that thread's private
// queue, and a context with nothing to do sleeps without waking the others.
class ContextPool {
public:
    ContextPool() {
        // OpenSSL registers its exit cleanup when first initialised; doing that before the pool exists
        // makes it run after the pool threads ended, so their per-thread OpenSSL state is released.
        OPENSSL_init_ssl(0, nullptr);
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
        contexts_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            contexts_.push_back(std::make_unique<Context>());
            // A timer makes the context set up its reactor (epoll and wake-up descriptors) now rather than
            // at its first socket, which may be accepted while the process is out of descriptors.
            asio::steady_timer reactor(contexts_.back()->io);
        }
        for (auto& context : contexts_) {
            context->thread = std::thread([io = &context->io] {
                // Named, so per-thread tools (top -H, perf --sort comm) tell the pool from other threads.
                pthread_setname_np(pthread_self(), "orvant-pool");
                runCatchingFailures(*io);
            });
        }
    }
    ~ContextPool() {
        for (auto& context : contexts_) {
            context->guard.reset();
            context->io.stop();
        }
        for (auto& context : contexts_) {
            context->thread.join();
        }
        // Handlers left on one context own objects of others (a session holds connections on every
        // context). Asio destroys a context's services only after all of them have been shut down, which
        // destroys the pending handlers; across the pool that holds only when every context is shut down
        // before the first is destroyed.
        for (auto& context : contexts_) {
            context->io.shutdown();
        }
    }

    asio::io_context& next() {
        return contexts_[turn_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()]->io;
    }
    std::size_t size() const { return contexts_.size(); }

private:
    // An io_context whose shutdown, the first half of its destruction, the pool can run on its own.
    class PoolContext : public asio::io_context {
    public:
        PoolContext()
            : asio::io_context(1) {}
        using asio::io_context::shutdown;
    };

    struct Context {
        PoolContext io;
        asio::executor_work_guard<Executor> guard{asio::make_work_guard(io)};
        std::thread thread;
    };

    std::vector<std::unique_ptr<Context>> contexts_;
    std::atomic<std::size_t> turn_{0};
};

ContextPool& pool() {
    static ContextPool contexts;
    return contexts;
}

} // namespace

asio::io_context& nextContext() {
    return pool().next();
}

Executor nextExecutor() {
    return nextContext().get_executor();
}

std::size_t contextCount() {
    return pool().size();
}

} // namespace orvant::runtime
