#pragma once

#include "platform/system/ChildProcess.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

namespace orvant {

// What zbarimg reads in `image`: the one code's text, empty when it finds none.
inline QString decodeQrCode(const QImage& image) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("code.png"));
    if (!image.save(file)) {
        return {};
    }
    system::ChildProcessLaunch zbar("/usr/bin/zbarimg", {"--raw", "-q", file.toStdString()});
    zbar.captureOutput = true;
    QString text = QString::fromStdString(system::runChildProcess(zbar).standardOutput);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

} // namespace orvant
