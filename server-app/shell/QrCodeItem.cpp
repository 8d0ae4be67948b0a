#include "server-app/shell/QrCodeItem.h"

#include "platform/runtime/CHandle.h"

#include <QPainter>
#include <QQuickWindow>
#include <QtQml>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace orvant {

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setSmooth(false);
    setFillColor(Qt::white);
}

void QrCodeItem::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    modules_ = encode(text_);
    emit textChanged();
    update();
}

QImage QrCodeItem::encode(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    const QByteArray bytes = text.toUtf8();
    runtime::CHandle<QRcode, QRcode_free> code(QRcode_encodeData(
        static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code) {
        return {};
    }
    const int side = code->width + 2 * quietZoneModules;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte is the module's colour; the others say what the module is for.
            if (code->data[y * code->width + x] & 1) {
                image.setPixel(x + quietZoneModules, y + quietZoneModules, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

void QrCodeItem::paint(QPainter* painter) {
    if (modules_.isNull()) {
        return;
    }
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int side = static_cast<int>(std::min(width(), height()) * ratio);
    const int count = modules_.width();
    if (side < count) {
        return;
    }
    // In device pixels, each module's edges rounded to whole pixels: every module is an exact rectangle of
    // one colour, the code fills the square, and neighbouring modules differ by at most one pixel.
    const int left = (static_cast<int>(width() * ratio) - side) / 2;
    const int top = (static_cast<int>(height() * ratio) - side) / 2;
    auto edge = [&](int index) { return static_cast<int>(std::lround(static_cast<double>(index) * side / count)); };
    painter->save();
    painter->scale(1 / ratio, 1 / ratio);
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < count; ++x) {
            if (modules_.pixel(x, y) == qRgb(0, 0, 0)) {
                painter->fillRect(QRect(QPoint(left + edge(x), top + edge(y)),
                                        QPoint(left + edge(x + 1) - 1, top + edge(y + 1) - 1)),
                                  Qt::black);
            }
        }
    }
    painter->restore();
}

} // namespace orvant
