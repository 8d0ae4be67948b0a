#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvant {

// The window's symbols, drawn by us with QPainter on a 24-unit grid scaled to the item, in one colour, so
// that they stay crisp at every scale. A name it does not know draws a small dot, which shows a missing
// drawing without breaking the layout.
class SymbolPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The end colour of the product tile's gradient ("orvant.tile"); other symbols ignore it.
    Q_PROPERTY(QColor secondColor READ secondColor WRITE setSecondColor NOTIFY secondColorChanged)

public:
    explicit SymbolPainter(QQuickItem* parent = nullptr);

    // Whether `name` has a drawing of its own.
    static bool knows(const QString& name);
    // Draws `name` into the square `size` at the painter's origin.
    static void draw(QPainter& painter, const QString& name, qreal size, const QColor& color,
                     const QColor& secondColor);

    QString name() const { return name_; }
    void setName(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor secondColor() const { return secondColor_; }
    void setSecondColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void secondColorChanged();

private:
    QString name_;
    QColor color_{Qt::black};
    QColor secondColor_{Qt::black};
};

} // namespace orvant
