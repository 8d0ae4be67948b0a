#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>
#include <memory>
#include <vector>

namespace orvant {

// Turns SIGTERM, SIGINT and the like into a quit of the running Qt event loop, so that the program ends
// the way its Quit item ends it: servers stopped, files written. While it lives it owns those signals'
// handlers; afterwards they are the defaults again. One at a time, on the GUI thread.
class QuitOnSignals final : public QObject {
public:
    explicit QuitOnSignals(std::initializer_list<int> signalNumbers);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    void received();

    std::vector<int> signalNumbers_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace orvant
