#pragma once

class QCoreApplication;

namespace orvant {

// While it lives, the process's main queue (runtime::MainQueue) is the Qt event loop of the application's
// thread, the GUI thread: the pasteboard, input sources and display provisioning then run where Qt expects
// them. Made once the application exists, on its thread, and gone before it.
class QtMainQueue {
public:
    explicit QtMainQueue(QCoreApplication& application);
    ~QtMainQueue();
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;
};

} // namespace orvant
