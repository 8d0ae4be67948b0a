#pragma once

#include "protocol/Bytes.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>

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
    QProcess xclip_;
};

Bytes bytes(const QByteArray& data);

} // namespace orvant::testing
