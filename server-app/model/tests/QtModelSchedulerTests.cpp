#include "platform/runtime/MainQueue.h"
#include "server-app/model/QtMainQueue.h"
#include "server-app/model/QtModelScheduler.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvant {
namespace {

using namespace std::chrono_literals;

class QtModelSchedulerTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[15] = "scheduler-test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication application_{argc_, argv_};
};

TEST_F(QtModelSchedulerTest, WorkRunsOnTheLoopsThreadAndADroppedTimerNever) {
    QtModelScheduler scheduler;
    std::vector<std::string> ran;
    auto loopThread = std::this_thread::get_id();
    bool postedOnLoopThread = false;

    auto dropped = scheduler.after(0ms, [&] {
        ran.push_back("dropped");
    });
    dropped.reset();
    QEventLoop loop;
    // The loop ends once both have run, in whichever order the loop takes them.
    auto done = [&](std::string what) {
        ran.push_back(std::move(what));
        if (ran.size() == 2) {
            loop.quit();
        }
    };
    auto kept = scheduler.after(1ms, [&] {
        done("timer");
    });
    std::thread([&] {
        scheduler.post([&] {
            postedOnLoopThread = std::this_thread::get_id() == loopThread;
            done("post");
        });
    }).join();
    loop.exec();

    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"post", "timer"}));
    EXPECT_TRUE(postedOnLoopThread);
}

// What a thread wrote before it posted is there for the work, while the thread goes on: Qt's queue orders
// them, and in the TSan tree the work says so (a race report here means the order went unseen).
TEST_F(QtModelSchedulerTest, PostedWorkSeesWhatThePosterWroteBeforeThePost) {
    QtModelScheduler scheduler;
    QtMainQueue mainQueue(application_);
    const std::vector<std::pair<std::string, std::function<void(std::function<void()>)>>> posters{
        {"scheduler", [&](std::function<void()> work) { scheduler.post(std::move(work)); }},
        {"main queue", [](std::function<void()> work) { runtime::MainQueue::async(std::move(work)); }},
    };
    for (const auto& poster : posters) {
        const auto& post = poster.second;
        std::string written;
        std::string seen;
        std::atomic<bool> ran = false;
        QEventLoop loop;
        std::thread posting([&] {
            written = "before the post";
            post([&] {
                seen = written;
                ran = true;
                loop.quit();
            });
            // Still running while the loop runs the work, so only the post orders the two.
            while (!ran) {
                std::this_thread::yield();
            }
        });
        loop.exec();
        posting.join();
        EXPECT_EQ(seen, "before the post") << poster.first;
    }
}

} // namespace
} // namespace orvant
