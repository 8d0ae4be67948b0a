/*
 * Gives the tests a Qt application on X11 and other X clients to exchange clipboard data with:
 * xclip as reader or owner, and an owner on raw xcb that offers several targets at once. Qt
 * answers clipboard requests from the test thread's event loop, so that thread must wait through
 * serveUntil and not simply block. The xcb owner has a connection and a thread of its own, which
 * answers requests until it loses the clipboard or is destroyed.
 */
#include "server-app/model/tests/QtX11TestSupport.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <stop_token>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace orvant::testing {
namespace {

// QGuiApplication keeps referring to argc and argv, so they are members that live longer than it
// does. The platform variable has to be set before the application is made, as it is read then.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "xcb");
        application_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[24] = "OrvantServerUIX11Tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};

// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace

bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds guard) {
    // Waiting for events could block for good when none come, so this timer wakes the loop every
    // 50 ms to look at the condition and the deadline again. The condition is checked first: if it
    // already holds, the answer is true even with a guard of 0.
    QTimer wake;
    wake.start(50);
    const QDeadlineTimer deadline(guard.count());
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QByteArray readWithXclip(const QString& target) {
    system::ChildProcessLaunch xclip("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", target.toStdString()});
    xclip.captureOutput = true;
    system::ChildProcessOutput read;
    std::atomic<bool> ended = false;
    {
        // The clipboard's owner may be this thread's event loop: it serves while another thread reads.
        std::jthread reader([&](std::stop_token stop) {
            // `read` is filled before `ended` is set, and it is used only after the block has
            // joined the thread. When the wait gives up, leaving the block also asks for a stop
            // through this token.
            read = system::runChildProcess(xclip, {}, stop);
            ended = true;
        });
        EXPECT_TRUE(serveUntil([&] { return ended.load(); })) << target.toStdString();
    }
    EXPECT_EQ(read.exitStatus, 0) << read.standardError;
    return QByteArray::fromStdString(read.standardOutput);
}

namespace {

// With -quiet xclip stays in the foreground, so the child's end is the end of its ownership.
system::ChildProcess startXclipOwner(const QString& target) {
    system::ChildProcessLaunch xclip("/usr/bin/xclip",
                                     {"-i", "-quiet", "-selection", "clipboard", "-t", target.toStdString()});
    xclip.pipeStandardInput = true;
    return system::ChildProcess::start(xclip);
}

} // namespace

XclipOwner::XclipOwner(const QString& target, const QByteArray& data)
    : xclip_(startXclipOwner(target)) {
    // xclip reads its whole input before it takes the clipboard.
    for (qsizetype written = 0; written < data.size();) {
        // MSG_NOSIGNAL turns an xclip that has already gone into an error here, where SIGPIPE
        // would end the whole test program.
        const ssize_t sent = ::send(xclip_.standardInputDescriptor(), data.constData() + written,
                                    static_cast<std::size_t>(data.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && errno != EINTR) {
            ADD_FAILURE() << "xclip took no input: " << std::strerror(errno);
            break;
        }
        // An interrupted send returns -1 and counts as 0, so the same bytes are tried again. A
        // partial one moves on: 3000 of 5000 sent leaves 2000 for the next round.
        written += std::max<ssize_t>(sent, 0);
    }
    // The end of input is what lets xclip go on to take the clipboard.
    xclip_.closeStandardInput();
}

bool XclipOwner::endsOnceReplaced() {
    return serveUntil([&] { return !xclip_.isRunning(); });
}

struct MultiTargetOwner::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0;
    xcb_atom_t targetsAtom = 0;
    std::vector<xcb_atom_t> atoms;

    // Asks the server for the atom of a name and creates it if it doesn't exist yet. The call
    // waits for the reply, which the caller must free; without a reply the result is
    // XCB_ATOM_NONE.
    xcb_atom_t atom(const std::string& name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return found;
    }
    ~Connection() { xcb_disconnect(connection); }
};

MultiTargetOwner::MultiTargetOwner(std::vector<std::pair<std::string, std::string>> targets)
    : connection_(std::make_unique<Connection>())
    , targets_(std::move(targets)) {
    Connection& x = *connection_;
    x.connection = xcb_connect(nullptr, nullptr);
    EXPECT_EQ(xcb_connection_has_error(x.connection), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data;
    x.window = xcb_generate_id(x.connection);
    xcb_create_window(x.connection, XCB_COPY_FROM_PARENT, x.window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    x.clipboard = x.atom("CLIPBOARD");
    x.targetsAtom = x.atom("TARGETS");
    // Atoms stand in the same order as `targets_`, since serve() uses one index for both.
    for (const auto& [name, content] : targets_)
        x.atoms.push_back(x.atom(name));
    xcb_set_selection_owner(x.connection, x.window, x.clipboard, XCB_CURRENT_TIME);
    xcb_flush(x.connection);
    // Started last, once the window, the atoms and the ownership request are in place; from here
    // on the thread alone uses the connection.
    thread_ = std::thread([this] { serve(); });
}

// The thread looks at `stop_` at least every 50 ms when idle, so the join is short. It must come
// before the members go, as serve() uses the connection.
MultiTargetOwner::~MultiTargetOwner() {
    stop_ = true;
    thread_.join();
}

void MultiTargetOwner::serve() {
    Connection& x = *connection_;
    pollfd descriptor{xcb_get_file_descriptor(x.connection), POLLIN, 0};
    while (!stop_ && !lost_) {
        // xcb may already hold events it has read from the socket, so its queue is emptied before
        // poll() waits on the descriptor.
        xcb_generic_event_t* event = xcb_poll_for_event(x.connection);
        if (!event) {
            if (xcb_connection_has_error(x.connection))
                return;
            poll(&descriptor, 1, 50);
            continue;
        }
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR) {
            lost_ = true;
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
            // Stays XCB_ATOM_NONE for a target that isn't offered, which tells the requestor that
            // it was refused.
            xcb_atom_t answered = XCB_ATOM_NONE;
            if (request->target == x.targetsAtom) {
                std::vector<xcb_atom_t> offered = x.atoms;
                // TARGETS is itself a target, so it is listed along with the others: two contents
                // give a list of three atoms.
                offered.push_back(x.targetsAtom);
                xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(offered.size()), offered.data());
                answered = request->property;
            }
            for (std::size_t index = 0; index < x.atoms.size(); ++index) {
                if (request->target != x.atoms[index])
                    continue;
                const std::string& content = targets_[index].second;
                xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    request->target, 8, static_cast<std::uint32_t>(content.size()), content.data());
                answered = request->property;
            }
            // The data is put on the requestor's window first and the notice follows, because the
            // requestor reads the property as soon as it is told. Selection, target and time are
            // copied from the request so that it can match the answer.
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = answered;
            xcb_send_event(x.connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&notify));
            xcb_flush(x.connection);
        }
        free(event);
    }
}

Bytes bytes(const QByteArray& data) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
    return Bytes(begin, begin + data.size());
}

} // namespace orvant::testing
