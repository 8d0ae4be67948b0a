/*
 * Hands out keep-awake helpers without starting a process. The launcher and its helpers share one
 * state: a helper remembers the generation it was started in and runs while that is still the
 * current one. `endAll` moves on to the next generation, which ends the helpers alive then and
 * leaves later ones alone.
 */
#pragma once

#include "platform/power/KeepAwakeProcess.h"
#include "platform/system/ChildProcessError.h"

#include <memory>
#include <string>
#include <vector>

namespace orvant::power::testing {

// Keep-awake helpers that only exist as flags: the test can end one (`endAll`) or make starts fail.
class FakeKeepAwakeLauncher final : public KeepAwakeProcessLauncher {
public:
    std::unique_ptr<KeepAwakeProcess> start(const std::string& who, const std::string& why) override {
        if (failStarts)
            throw system::ChildProcessError::startFailed("refused by the test");
        starts.push_back(who + " / " + why);
        return std::make_unique<Process>(state_);
    }

    // Helpers alive now (started and neither ended nor destroyed).
    int running() const { return state_->running; }
    void endAll() { state_->generation++, state_->running = 0; }

    std::vector<std::string> starts;
    bool failStarts = false;

private:
    struct State {
        int running = 0;
        int generation = 0;
    };
    class Process final : public KeepAwakeProcess {
    public:
        explicit Process(std::shared_ptr<State> state)
            : state_(std::move(state))
            , generation_(state_->generation) {
            ++state_->running;
        }
        ~Process() override {
            // `endAll` has already zeroed the count for a helper it ended, so lowering it again
            // would hide a newer one. Two started, `endAll`, one started gives 1, and destroying
            // the first two keeps it at 1.
            if (isRunning())
                --state_->running;
        }
        pid_t pid() const override { return 4242; }
        bool isRunning() override { return generation_ == state_->generation; }
        std::string endReason() override { return "ended by the test"; }

    private:
        std::shared_ptr<State> state_;
        int generation_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvant::power::testing
