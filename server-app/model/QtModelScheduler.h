#pragma once

#include "server-app/model/ModelScheduler.h"

namespace orvant {

// Timers and posts on the Qt event loop of the thread that created it.
class QtModelScheduler final : public ModelScheduler {
public:
    QtModelScheduler();
    ~QtModelScheduler() override;

    std::unique_ptr<Pending> after(std::chrono::milliseconds delay, Work work) override;
    void post(Work work) override;

private:
    class Receiver;
    std::unique_ptr<Receiver> receiver_;
};

} // namespace orvant
