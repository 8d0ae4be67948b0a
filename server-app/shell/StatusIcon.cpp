/*
 * Paints the tray picture in fixed canvas units and lets the pixmap's device pixel ratio turn them
 * into pixels. The layers go from back to front, symbol, badge, letters, then status dot, because
 * their areas overlap and a later layer must cover an earlier one.
 */
#include "server-app/shell/StatusIcon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace orvant {

namespace {

constexpr QSizeF canvas{26, 18};
// The areas below are in a top-left-origin canvas of 26 by 18.
constexpr QRectF symbolArea{0, 2, 15, 14};
// Starts at 13.5 while the symbol's area ends at 15, so the badge may overlap the symbol's edge.
constexpr QRectF badgeArea{13.5, 8.5, 12, 8.5};
constexpr QRectF lettersArea{13.5, 8.7, 12, 8.5};
constexpr QRectF dotArea{0.5, 0.5, 4.5, 4.5};

void drawDisplay(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 1.4));
    painter.setBrush(Qt::NoBrush);
    // Spans 1.5 to 13.5 across and 4 to 12.5 down; the foot then lies at 15.1, within the symbol's
    // area.
    QRectF screen(symbolArea.left() + 1.5, symbolArea.top() + 2, symbolArea.width() - 3, 8.5);
    painter.drawRoundedRect(screen, 1.5, 1.5);
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    auto middle = screen.center().x();
    painter.drawLine(QPointF(middle, screen.bottom()), QPointF(middle, screen.bottom() + 2.2));
    painter.drawLine(QPointF(middle - 3, screen.bottom() + 2.6), QPointF(middle + 3, screen.bottom() + 2.6));
}

void drawGlobe(QPainter& painter, const QColor& colour) {
    painter.setPen(QPen(colour, 1.2));
    painter.setBrush(Qt::NoBrush);
    // The smaller side, 14, less 2 gives a diameter of 12, leaving room for the pen.
    auto side = std::min(symbolArea.width(), symbolArea.height()) - 2;
    QRectF globe(0, 0, side, side);
    globe.moveCenter(symbolArea.center());
    painter.drawEllipse(globe);
    // Moves both sides in by 3.6, so the meridian is 4.8 wide and as tall as the globe.
    painter.drawEllipse(globe.adjusted(side * 0.3, 0, -side * 0.3, 0));
    painter.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
}

} // namespace

QPixmap drawStatusIcon(LicensingEdition edition, bool running, bool darkPanel, qreal scale) {
    const bool ru = edition == LicensingEdition::ru;
    // Rounded to whole pixels: scale 2 gives 52 by 36, scale 1.25 gives 33 by 23.
    QPixmap image((canvas * scale).toSize());
    // Set before the painter is created, so that painting takes canvas units at any scale.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QColor symbolColour = darkPanel ? QColor(Qt::white) : QColor::fromRgbF(0.15, 0.15, 0.15);
    const QColor outlineColour = darkPanel ? QColor(Qt::black) : QColor(Qt::white);
    if (ru) {
        drawDisplay(painter, symbolColour);
    } else {
        drawGlobe(painter, symbolColour);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(ru ? QColor::fromRgbF(0.88, 0.18, 0.18) : QColor::fromRgbF(0.12, 0.50, 0.95));
    painter.drawRoundedRect(badgeArea, 2.2, 2.2);

    QFont font;
    // 5.8 units of the canvas, whatever the device's dots per inch.
    font.setPointSizeF(5.8 * 72.0 / image.logicalDpiY());
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(lettersArea, Qt::AlignHCenter | Qt::AlignVCenter, ru ? QStringLiteral("RU") : QStringLiteral("GL"));

    painter.setPen(QPen(outlineColour, 0.8));
    painter.setBrush(running ? QColor(0x34, 0xC7, 0x59) : QColor(0x8E, 0x8E, 0x93));
    painter.drawEllipse(dotArea);
    return image;
}

} // namespace orvant
