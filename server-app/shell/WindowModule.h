#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace orvant::windowModule {

// The settings window's QML module "Orvant.Shell": its files and the C++ types they read.

// Lets `engine` import the module, as every engine that loads a file of the window must; safe to call again.
void addTo(QQmlEngine& engine);

// A file of the module by name ("ServerContentView.qml").
QUrl file(const QString& name);

} // namespace orvant::windowModule
