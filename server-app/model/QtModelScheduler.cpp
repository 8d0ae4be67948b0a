/*
 * Runs the model's delayed and posted work on the event loop of the thread that made the
 * scheduler. The receiver lives on that thread and is the context of both kinds, so work still
 * waiting when it goes is not run.
 */
#include "server-app/model/QtModelScheduler.h"

#include "server-app/model/QtPostedWork.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace orvant {

// The object whose thread runs the posted work; posts made after it is gone are dropped by Qt.
class QtModelScheduler::Receiver : public QObject {};

namespace {

// Owns its timer, so dropping the Pending cancels work that has not run yet. The timer belongs to
// the thread that calls after().
class TimerPending final : public ModelScheduler::Pending {
public:
    TimerPending(std::chrono::milliseconds delay, ModelScheduler::Work work, QObject* context) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, context, std::move(work));
        timer_.start(delay);
    }

private:
    QTimer timer_;
};

} // namespace

QtModelScheduler::QtModelScheduler()
    : receiver_(std::make_unique<Receiver>()) {}

QtModelScheduler::~QtModelScheduler() = default;

std::unique_ptr<ModelScheduler::Pending> QtModelScheduler::after(std::chrono::milliseconds delay, Work work) {
    return std::make_unique<TimerPending>(delay, std::move(work), receiver_.get());
}

void QtModelScheduler::post(Work work) {
    QMetaObject::invokeMethod(receiver_.get(), orderedAfterPost(std::move(work)), Qt::QueuedConnection);
}

} // namespace orvant
