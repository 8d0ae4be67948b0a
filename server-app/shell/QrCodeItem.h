#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvant {

// A QR code of `text` (error correction level M, UTF-8 bytes) with its four-module quiet zone, filling the
// largest centred square on white. Module edges fall on whole device pixels, so every module is an exact
// rectangle with hard edges at any size and scale. Nothing is drawn when the text cannot be encoded or the
// square has fewer pixels than the code has modules.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Modules per side, quiet zone included; 0 when there is no code.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

public:
    static constexpr int quietZoneModules = 4;

    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int moduleCount() const { return modules_.width(); }

    // One pixel per module, quiet zone included; a null image when `text` is empty or too long to encode.
    static QImage encode(const QString& text);

    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString text_;
    QImage modules_;
};

} // namespace orvant
