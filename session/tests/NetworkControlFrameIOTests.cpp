#include "session/NetworkControlFrameIO.h"
#include "transport/testing/TransportTestSupport.h"

#include <thread>

namespace orvant::testing {
namespace {

class NetworkControlFrameIOTest : public ::testing::Test {
protected:
    std::shared_ptr<ControlListener> listener = readyListener<ControlCase>();

    // Runs before the members are destroyed, so the listener is cancelled while the fixture still
    // holds it.
    ~NetworkControlFrameIOTest() override { listener->cancel(); }

    std::shared_ptr<ControlConnection> channelViewer() {
        auto viewer = ControlConnection::create("127.0.0.1", *listener->port(), viewerParameters());
        viewer->start();
        run<void>([viewer](std::stop_token token) { return viewer->waitUntilReady(10, token); });
        return viewer;
    }

    std::shared_ptr<ControlConnection> host() { return nextConnection<ControlCase>(*listener); }

    // Blocks the calling thread until one frame arrives or receive() throws, which lets plain
    // threads and loops use the coroutine interface.
    static ControlFrame receiveOne(NetworkControlFrameIO& io) {
        return run<ControlFrame>([&io](std::stop_token token) { return io.receive(token); });
    }

    static void sendOne(NetworkControlFrameIO& io, std::uint32_t number) {
        ControlFrame frame = controlElement(number);
        run<void>([&io, frame](std::stop_token) { return io.send(frame); });
    }

    // Frames received until receive() throws, and what it threw.
    static std::vector<std::uint32_t> receiveToEnd(NetworkControlFrameIO& io, std::exception_ptr& error) {
        // The loop has no normal exit: the exception is the end marker. Numbers gathered before it
        // are kept, so a caller can check both what was still delivered and why it stopped.
        std::vector<std::uint32_t> numbers;
        try {
            while (true)
                numbers.push_back(receiveOne(io).header().sequence);
        } catch (...) {
            error = std::current_exception();
        }
        return numbers;
    }
};

TEST_F(NetworkControlFrameIOTest, SendGoesThroughWhileAReceiveWaitsForThePeer) {
    auto viewer = channelViewer();
    NetworkControlFrameIO io(host());
    // The coroutine refers to io on the test's stack, so the task has to finish before io goes. It
    // is joined below, inside the same scope.
    runtime::Task::Body receiving = [&io](std::stop_token token) -> asio::awaitable<void> {
        ControlFrame frame = co_await io.receive(token);
        EXPECT_EQ(frame, controlElement(2));
    };
    runtime::Task waiting = runtime::Task::spawn(runtime::nextExecutor(), std::move(receiving));

    sendOne(io, 1);
    EXPECT_EQ(viewer->frames()->nextBlocking(), controlElement(1));
    // The viewer has sent nothing yet, so a finished task here could only mean that the send
    // disturbed the pending receive.
    EXPECT_FALSE(waiting.isFinished());

    ControlFrame reply = controlElement(2);
    run<void>([viewer, reply](std::stop_token) { return viewer->send(reply); });
    EXPECT_TRUE(waiting.join(std::chrono::seconds(10)));
    EXPECT_FALSE(waiting.error());
    viewer->cancel();
}

TEST_F(NetworkControlFrameIOTest, ALaterReaderContinuesWhereTheFirstStopped) {
    auto viewer = rawViewer(*listener->port());
    NetworkControlFrameIO io(host());
    for (std::uint32_t number = 1; number <= 4; ++number)
        sendRaw(*viewer, controlElement(number).encode());

    // The handshake reads two frames, the input loop the rest.
    EXPECT_EQ(receiveOne(io).header().sequence, 1u);
    EXPECT_EQ(receiveOne(io).header().sequence, 2u);
    // A second thread stands in for the input loop. Frames 3 and 4 may already have been read off
    // the wire while 1 and 2 were fetched, so they must not be tied to the first reader.
    auto inputLoop = std::thread([&io] {
        EXPECT_EQ(receiveOne(io).header().sequence, 3u);
        EXPECT_EQ(receiveOne(io).header().sequence, 4u);
    });
    inputLoop.join();
    viewer->cancel();
}

TEST_F(NetworkControlFrameIOTest, BufferedFramesComeBeforeTheEnd) {
    struct Case {
        const char* name;
        // Writes the frames and then ends the connection in the case's own way. Whatever it
        // receives itself is missing from the expected list: the first case takes frame 1, so 2
        // and 3 remain.
        std::function<void(Connection& viewer, ControlConnection& host, NetworkControlFrameIO& io)> end;
        std::vector<std::uint32_t> frames;
        std::function<void(std::exception_ptr)> expectError;
    };
    auto endOfStream = [](std::exception_ptr error) {
        EXPECT_THROW(std::rethrow_exception(error), ControlFrameIOError);
    };
    auto transport = [](ControlTransportError::Case expected) {
        // Captures the expected case by value because the returned lambda outlives this call.
        return [expected](std::exception_ptr error) {
            auto transportError = asTransportError(error);
            ASSERT_TRUE(transportError);
            EXPECT_EQ(transportError->errorCase(), expected) << transportError->what();
        };
    };
    // Joins three encoded frames into a single write, so the receiver has to split them again and
    // hold those not yet asked for.
    auto threeInOneWrite = [](Connection& viewer) {
        Connection::Bytes bytes;
        for (std::uint32_t number = 1; number <= 3; ++number) {
            Connection::Bytes one = controlElement(number).encode();
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        sendRaw(viewer, bytes);
    };
    const Case cases[] = {
        {"owner cancels",
         [&](Connection& viewer, ControlConnection& host, NetworkControlFrameIO& io) {
             threeInOneWrite(viewer);
             // One write is one TLS record, decoded in one read: once the first frame is out, all are in.
             EXPECT_EQ(receiveOne(io).header().sequence, 1u);
             host.cancel();
         },
         {2, 3},
         endOfStream},
        {"peer closes",
         [&](Connection& viewer, ControlConnection&, NetworkControlFrameIO&) {
             threeInOneWrite(viewer);
             viewer.cancel();
         },
         {1, 2, 3},
         transport(ControlTransportError::Case::connectionClosed)},
        {"malformed header",
         [&](Connection& viewer, ControlConnection&, NetworkControlFrameIO&) {
             threeInOneWrite(viewer);
             // The bad bytes follow three whole frames, so the framing error may only surface
             // after those have been handed out.
             sendRaw(viewer, Connection::Bytes(20, 0xEE));
         },
         {1, 2, 3},
         transport(ControlTransportError::Case::framingFailed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair for each case, since every case leaves its connection unusable.
        auto viewer = rawViewer(*listener->port());
        auto hostConnection = host();
        NetworkControlFrameIO io(hostConnection);
        c.end(*viewer, *hostConnection, io);
        std::exception_ptr error;
        // Has to run before expectError, because this call fills in error.
        EXPECT_EQ(receiveToEnd(io, error), c.frames);
        c.expectError(error);
        viewer->cancel();
        hostConnection->cancel();
    }
}

TEST_F(NetworkControlFrameIOTest, SendAfterCancelFailsWithTheNetworkText) {
    auto viewer = channelViewer();
    auto hostConnection = host();
    NetworkControlFrameIO io(hostConnection);
    // Cancelled before the send starts, so this covers a new send on an ended connection, not one
    // interrupted halfway.
    hostConnection->cancel();
    ControlFrame frame = controlElement(1);
    expectTransportError([&io, frame](std::stop_token) { return io.send(frame); },
                         ControlTransportError::connectionFailed("Operation canceled"));
    viewer->cancel();
}

TEST_F(NetworkControlFrameIOTest, ConcurrentSendsNeverInterleaveOnTheWire) {
    auto viewer = channelViewer();
    NetworkControlFrameIO io(host());
    constexpr std::uint32_t senders = 4;
    // 60 frames in all: within the 64 a control channel buffers, however slowly this test reads them.
    constexpr std::uint32_t framesEach = 15;
    std::vector<runtime::Task> tasks;
    for (std::uint32_t sender = 0; sender < senders; ++sender) {
        // The sender number is captured by value because the loop variable changes while the tasks
        // run. Numbers are unique across senders: sender 2 at index 3 sends 2 * 15 + 3 = 33. The
        // highest is 59, so each frame also has its own fill byte, and bytes from another frame
        // would show up in the payload comparison.
        runtime::Task::Body body = [&io, sender](std::stop_token) -> asio::awaitable<void> {
            for (std::uint32_t index = 0; index < framesEach; ++index) {
                std::uint32_t number = sender * framesEach + index;
                ControlFrame frame(ControlMessageType::clipboardData, 0, number,
                                   Bytes(30'000, static_cast<std::uint8_t>(number)));
                // Waiting for each send before making the next frame is what gives one sender's
                // frames a fixed order.
                co_await io.send(std::move(frame));
            }
        };
        tasks.push_back(runtime::Task::spawn(runtime::nextExecutor(), std::move(body)));
    }

    // Starts at -1 so that index 0 counts as an advance, hence the signed type.
    std::vector<std::int64_t> lastIndex(senders, -1);
    for (std::uint32_t received = 0; received < senders * framesEach; ++received) {
        auto frame = viewer->frames()->nextBlocking();
        if (!frame) {
            ADD_FAILURE() << "the viewer's frames ended after " << received;
            viewer->cancel(); // ends the senders, which hold `io`, before it goes
            break;
        }
        std::uint32_t number = frame->header().sequence;
        EXPECT_EQ(frame->payload(), Bytes(30'000, static_cast<std::uint8_t>(number)));
        // Undoes the numbering: 33 / 15 gives sender 2 and 33 % 15 gives index 3. Senders may
        // alternate in any way, but each one's indexes must rise. With 60 frames and only 15
        // indexes per sender, that also rules out lost and repeated frames.
        std::uint32_t sender = number / framesEach;
        EXPECT_GT(static_cast<std::int64_t>(number % framesEach), lastIndex[sender]);
        lastIndex[sender] = number % framesEach;
    }
    for (auto& task : tasks) {
        // Joined while io is still in scope, as the senders hold a reference to it.
        EXPECT_TRUE(task.join(std::chrono::seconds(10)));
        EXPECT_FALSE(task.error());
    }
    viewer->cancel();
}

} // namespace
} // namespace orvant::testing
