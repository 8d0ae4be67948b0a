#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <openssl/ssl.h>
#include <thread>
#include <vector>

namespace orvant::runtime {
namespace {

class ThreadPool {
public:
    ThreadPool()
        : guard_(asio::make_work_guard(context_)) {
        // OpenSSL registers its exit cleanup when first initialised; doing that before the pool exists
        // makes it run after the pool threads ended, so their per-thread OpenSSL state is released.
        OPENSSL_init_ssl(0, nullptr);
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
        threads_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] { context_.run(); });
        }
    }
    ~ThreadPool() {
        guard_.reset();
        context_.stop();
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    asio::io_context& context() { return context_; }

private:
    asio::io_context context_;
    asio::executor_work_guard<Executor> guard_;
    std::vector<std::thread> threads_;
};

} // namespace

asio::io_context& sharedContext() {
    static ThreadPool pool;
    return pool.context();
}

Executor sharedExecutor() {
    return sharedContext().get_executor();
}

} // namespace orvant::runtime
