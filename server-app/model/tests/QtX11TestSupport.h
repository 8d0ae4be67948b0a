#pragma once

#include "platform/system/ChildProcess.h"
#include "protocol/Bytes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvant::testing {

// The test binary runs one QGuiApplication on the test display (xcb) for its whole run.

// Runs the GUI thread's events until `done` holds; false when it has not within `guard` (a hang guard only).
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds guard = std::chrono::seconds(20));

// What another client reads from the clipboard under `target`, while we serve it.
QByteArray readWithXclip(const QString& target);

// Another client takes the clipboard with `data` under `target` and serves it until it loses it.
class XclipOwner {
public:
    XclipOwner(const QString& target, const QByteArray& data);
    bool endsOnceReplaced();

private:
    system::ChildProcess xclip_;
};

// Another client owning the clipboard with text and more targets at once (xclip offers one): on its own
// thread and X connection, it answers every request until it loses the clipboard or goes.
class MultiTargetOwner {
public:
    // Target names and their content; TARGETS is answered from them.
    explicit MultiTargetOwner(std::vector<std::pair<std::string, std::string>> targets);
    ~MultiTargetOwner();
    MultiTargetOwner(const MultiTargetOwner&) = delete;
    MultiTargetOwner& operator=(const MultiTargetOwner&) = delete;

    // Whether it lost the clipboard to someone else.
    bool lostIt() const { return lost_; }

private:
    void serve();

    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<std::pair<std::string, std::string>> targets_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lost_{false};
    std::thread thread_;
};

Bytes bytes(const QByteArray& data);

} // namespace orvant::testing
