/*
 * Checks the scheduler against a real Qt event loop: a delayed task whose handle is dropped stays
 * silent, a kept one fires, and work posted from another thread runs on the loop's thread.
 */
#include "OrvantServerUI/QtModelScheduler.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace orvant {
namespace {

using namespace std::chrono_literals;

TEST(QtModelSchedulerTest, WorkRunsOnTheLoopsThreadAndADroppedTimerNever) {
    int argc = 1;
    char name[] = "scheduler-test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QtModelScheduler scheduler;
    std::vector<std::string> ran;
    auto loopThread = std::this_thread::get_id();
    bool postedOnLoopThread = false;

    auto dropped = scheduler.after(0ms, [&] {
        ran.push_back("dropped");
    });
    // No events have been processed yet, so even a 0 ms timer cannot have fired before its handle
    // goes.
    dropped.reset();
    QEventLoop loop;
    // The loop ends once both have run, in whichever order the loop takes them.
    auto done = [&](std::string what) {
        ran.push_back(std::move(what));
        if (ran.size() == 2) {
            loop.quit();
        }
    };
    // The handle must live until the loop ends, or this timer would be cancelled too.
    auto kept = scheduler.after(1ms, [&] {
        done("timer");
    });
    // Joined before the loop starts, so post has to queue the work and return without waiting for
    // it.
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

} // namespace
} // namespace orvant
