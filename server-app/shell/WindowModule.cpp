#include "server-app/shell/WindowModule.h"

#include <QQmlEngine>

// Generated with the module's type registrations, which register themselves on the first import.
void qml_register_types_Orvant_Shell();

namespace orvant::windowModule {

namespace {

// Where the module lies in the resources: the folder Qt 6.5 and later import from by default.
const QString importPath = QStringLiteral("qrc:/qt/qml");

} // namespace

void addTo(QQmlEngine& engine) {
    // The registrations come from a static library: the reference keeps the linker from dropping them.
    volatile auto registrations = &qml_register_types_Orvant_Shell;
    (void)registrations;
    if (!engine.importPathList().contains(importPath)) {
        engine.addImportPath(importPath);
    }
}

QUrl file(const QString& name) {
    return QUrl(importPath + QStringLiteral("/Orvant/Shell/") + name);
}

} // namespace orvant::windowModule
