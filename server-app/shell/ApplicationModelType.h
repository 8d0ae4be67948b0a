#pragma once

#include "server-app/model/ServerAppModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace orvant {

// The application model as a type of the window's QML module, so that the pages declare it by its type and
// its properties are checked where they are read; registered from here so the model's library needs no QML.
struct ApplicationModelType {
    Q_GADGET
    QML_FOREIGN(orvant::ServerAppModel)
    QML_NAMED_ELEMENT(ServerAppModel)
    QML_UNCREATABLE("The application makes the one model.")
};

} // namespace orvant
