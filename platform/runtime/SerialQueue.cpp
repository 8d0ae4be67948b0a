#include "platform/runtime/SerialQueue.h"

#include <memory>

namespace orvant::runtime {

SerialQueue::SerialQueue(std::string label, Executor executor)
    : label_(std::move(label))
    , strand_(asio::make_strand(executor)) {}

void SerialQueue::async(std::function<void()> work) const {
    asio::post(strand_, std::move(work));
}

void SerialQueue::asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work) const {
    auto timer = std::make_shared<asio::steady_timer>(strand_, delay);
    auto fire = [timer, work = std::move(work)](boost::system::error_code) {
        work();
    };
    timer->async_wait(std::move(fire));
}

} // namespace orvant::runtime
