/*
 * Checks X connections against a test display: events reach subscribers on their own queues in
 * server order, closing works amid traffic, and failures carry their cause. The last two tests
 * cover the monitor query and the test display's own windows. Each test opens the TestDisplay
 * before any connection and keeps it until the end. In the event test, queue callbacks fill a
 * PropertyLog under its lock while the test thread waits on the condition variable with a time
 * limit.
 */
#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/testing/TestDisplay.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <future>
#include <mutex>
#include <xcb/xcb.h>

namespace orvant::x11 {
namespace {

using namespace std::chrono_literals;

// Collects the property changes of one window as a subscriber sees them, and where it saw them.
struct PropertyLog {
    // Guards the atoms and the flag, which the subscriber's queue writes and the test thread
    // reads.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<xcb_atom_t> atoms;
    // Starts true and stays false after the first event seen off the queue, so one stray delivery
    // among many is enough to fail the test.
    bool allOnQueue = true;
};

TEST(X11Connection, EventsReachEachSubscriberOnItsQueueInServerOrder) {
    auto display = testing::TestDisplay::open();
    auto connection = X11Connection::open("events");
    const xcb_window_t window = xcb_generate_id(connection->xcb());
    // Without this mask the server would send no PropertyNotify for the window. The window is
    // never mapped, as property changes need no visible window.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection->xcb(), XCB_COPY_FROM_PARENT, window, connection->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    std::vector<xcb_atom_t> sent;
    for (int i = 0; i < 50; ++i) {
        // The 50 names differ, so the atoms do too, and comparing the whole lists later exposes a
        // lost, repeated or reordered event.
        sent.push_back(connection->atom("_ORVANT_TEST_" + std::to_string(i)));
    }
    runtime::SerialQueue queues[] = {runtime::SerialQueue("x11.first"), runtime::SerialQueue("x11.second")};
    auto logs = std::array{std::make_shared<PropertyLog>(), std::make_shared<PropertyLog>()};
    std::vector<X11Subscription> subscriptions;
    for (int i = 0; i < 2; ++i) {
        auto log = logs[i];
        auto queue = queues[i];
        // Captures the log and queue by value, so the callback does not refer to locals of a loop
        // round that has ended.
        auto record = [log, queue](const X11Event& event) {
            if (eventCode(*event) != XCB_PROPERTY_NOTIFY) {
                return;
            }
            std::lock_guard guard(log->lock);
            log->allOnQueue = log->allOnQueue && queue.isCurrent();
            log->atoms.push_back(reinterpret_cast<const xcb_property_notify_event_t&>(*event).atom);
            log->changed.notify_all();
        };
        subscriptions.push_back(connection->subscribe(queues[i], record));
    }
    for (xcb_atom_t atom : sent) {
        xcb_change_property(connection->xcb(), XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32, 1,
                            &atom);
    }
    // XCB buffers requests; unflushed, they could stay in the client and the waits below would run
    // out.
    connection->flush();
    for (auto& log : logs) {
        std::unique_lock guard(log->lock);
        // The predicate is checked before sleeping, so a log that is already full passes at once;
        // the limit turns a lost event into a failure instead of a hang.
        ASSERT_TRUE(log->changed.wait_for(guard, 10s, [&] { return log->atoms.size() == sent.size(); }));
        EXPECT_EQ(log->atoms, sent);
        EXPECT_TRUE(log->allOnQueue);
    }

    // After reset a subscriber hears nothing more; the other still does.
    subscriptions[0].reset();
    xcb_atom_t last = sent.front();
    xcb_change_property(connection->xcb(), XCB_PROP_MODE_REPLACE, window, last, XCB_ATOM_CARDINAL, 32, 1, &last);
    connection->flush();
    {
        // The 51st atom in the second log shows that the event has come through the connection, so
        // the first log is not judged before there was anything to deliver.
        std::unique_lock guard(logs[1]->lock);
        ASSERT_TRUE(logs[1]->changed.wait_for(guard, 10s, [&] { return logs[1]->atoms.size() == sent.size() + 1; }));
    }
    // Had the first still been subscribed, the event would be on its queue before this job.
    std::promise<void> drained;
    queues[0].async([&] { drained.set_value(); });
    drained.get_future().wait();
    std::lock_guard guard(logs[0]->lock);
    EXPECT_EQ(logs[0]->atoms.size(), sent.size());
}

TEST(X11Connection, ClosesCleanlyWhileItsReaderWaitsAndWhileEventsAreInFlight) {
    auto display = testing::TestDisplay::open();
    for (int i = 0; i < 20; ++i) {
        auto connection = X11Connection::open("shutdown");
        auto subscription = connection->subscribe(runtime::SerialQueue("x11.shutdown"), [](const X11Event&) {});
        // Even rounds close right after flushing a property change; odd rounds close without the
        // test having sent one.
        if (i % 2 == 0) {
            xcb_atom_t atom = connection->atom("_ORVANT_SHUTDOWN");
            xcb_change_property(connection->xcb(), XCB_PROP_MODE_REPLACE, connection->root(), atom,
                                XCB_ATOM_CARDINAL, 32, 1, &atom);
            connection->flush();
        }
        // The connection handle goes before the subscription, which is destroyed at the end of the
        // round, so that order has to work too.
        connection.reset();
    }
}

TEST(X11Connection, FailuresAreReportedWithTheirCause) {
    auto display = testing::TestDisplay::open();
    {
        // The override is confined to this block because open("errors") below names no display and
        // needs DISPLAY again.
        EnvironmentOverride noDisplay({{"DISPLAY", nullptr}});
        try {
            X11Connection::open("none");
            FAIL() << "opened without a display";
        } catch (const X11Error& error) {
            EXPECT_EQ(error.errorCase(), X11ErrorCase::noDisplay);
            EXPECT_STREQ(error.what(), "no X display: DISPLAY is not set");
        }
    }
    try {
        X11Connection::open("missing", ":4095");
        FAIL() << "opened a display that does not exist";
    } catch (const X11Error& error) {
        EXPECT_EQ(error, X11Error::connectionFailed(":4095"));
    }

    auto connection = X11Connection::open("errors");
    try {
        connection->reply(xcb_get_geometry_reply, xcb_get_geometry(connection->xcb(), 0x1fffffff), "GetGeometry");
        FAIL() << "a window that does not exist had a geometry";
    } catch (const X11Error& error) {
        // The server answers an unknown drawable with a Drawable error, which reply must pass on
        // together with the request's name.
        EXPECT_EQ(error, X11Error::requestFailed("GetGeometry", XCB_DRAWABLE));
    }
    // A refused request is an error of that request alone; the connection stays in use.
    EXPECT_TRUE(connection->isUsable());
}

TEST(X11Monitors, TheMainDisplayIsTheScreensPrimaryMonitor) {
    auto display = testing::TestDisplay::open();
    auto connection = X11Connection::open("monitors");
    auto monitors = X11MonitorQuery(*connection).monitors();
    ASSERT_FALSE(monitors.empty());
    auto main = mainMonitor(monitors);
    ASSERT_TRUE(main);
    // Holds only while the primary monitor covers the whole X screen; a second monitor beside it
    // would make the screen wider than the monitor.
    EXPECT_EQ(main->bounds.width, connection->screen().width_in_pixels);
    EXPECT_EQ(main->bounds.height, connection->screen().height_in_pixels);
    EXPECT_EQ(monitorWithID(monitors, main->displayID)->bounds, main->bounds);
    EXPECT_FALSE(monitorWithID(monitors, 0));
}

TEST(TestDisplay, WindowsShowTheirColourAndReceiveTheirEvents) {
    auto display = testing::TestDisplay::open();
    // Covers x 100 to 163 and y 120 to 167, so (163, 167) is its last pixel and (164, 168) lies
    // just outside.
    auto window = display.createWindow({100, 120, 64, 48}, 0x3366cc);
    EXPECT_EQ(display.pixelAt(100, 120), 0x3366ccu);
    EXPECT_EQ(display.pixelAt(163, 167), 0x3366ccu);
    EXPECT_NE(display.pixelAt(164, 168), 0x3366ccu);

    // Focus was given to it: an event sent to the focus arrives at the window.
    xcb_key_press_event_t press{};
    press.response_type = XCB_KEY_PRESS;
    press.detail = 38;
    press.event = window->id();
    press.root = display.connection().root();
    xcb_send_event(display.connection().xcb(), 0, XCB_SEND_EVENT_DEST_ITEM_FOCUS, XCB_EVENT_MASK_KEY_PRESS,
                   reinterpret_cast<const char*>(&press));
    display.connection().flush();
    // The server sets the top bit of the type in events made by SendEvent, so the wait has to
    // match the key press despite that bit.
    auto received = window->waitFor(XCB_KEY_PRESS);
    EXPECT_EQ(reinterpret_cast<const xcb_key_press_event_t&>(*received).detail, 38);
}

} // namespace
} // namespace orvant::x11
