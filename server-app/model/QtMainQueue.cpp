#include "server-app/model/QtMainQueue.h"

#include "server-app/model/QtPostedWork.h"

#include "platform/runtime/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace orvant {

QtMainQueue::QtMainQueue(QCoreApplication& application) {
    // The application outlives this object, so work posted by a thread that took the poster just before
    // the uninstall still finds its receiver; Qt drops what is left when the loop ends.
    QCoreApplication* receiver = &application;
    runtime::MainQueue::install(
        [receiver](runtime::MainQueue::Work work) {
            QMetaObject::invokeMethod(receiver, orderedAfterPost(std::move(work)), Qt::QueuedConnection);
        },
        [receiver] { return QThread::currentThread() == receiver->thread(); });
}

QtMainQueue::~QtMainQueue() {
    runtime::MainQueue::install({});
}

} // namespace orvant
