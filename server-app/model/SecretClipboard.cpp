/*
 * Puts the text and its secret mark into one QMimeData, so the clipboard gets both in a single
 * change; the clipboard then owns the data.
 */
#include "server-app/model/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace orvant {

void copySecretToClipboard(const std::string& secret) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(secret));
    data->setData(QString::fromLatin1(secretHintMimeType), QByteArray(secretHintValue));
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace orvant
