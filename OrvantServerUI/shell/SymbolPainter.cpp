/*
 * Draws named symbols as vector paths, for QML items through paint() and for other callers through
 * the static draw(). A table maps each name to a function that draws on a 24-unit grid; draw()
 * scales the painter to the wanted size, prepares a pen and brush in the symbol's colour and calls
 * that function. The small path helpers at the top build the shapes, and stroke, fill and cut put
 * them on the painter. The setters repaint the item only when a value changes.
 */
#include "OrvantServerUI/shell/SymbolPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtQml>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace orvant {

namespace {

constexpr double pi = std::numbers::pi;

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath circle(qreal x, qreal y, qreal r) {
    QPainterPath path;
    path.addEllipse(QPointF(x, y), r, r);
    return path;
}

// Needs at least one point, since the first is read without a check.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) {
        path.lineTo(*it);
    }
    if (closed) {
        path.closeSubpath();
    }
    return path;
}

// An arc of the circle about (x, y), from `from` to `to` in radians, clockwise on screen.
QPainterPath arc(qreal x, qreal y, qreal r, double from, double to) {
    QPainterPath path;
    // Qt counts arc angles in degrees and counter-clockwise, hence the minus signs. From pi to 2 *
    // pi this starts at -180 degrees and sweeps -180: from the left end over the top to the right
    // end, as the lock's shackle needs.
    path.arcMoveTo(QRectF(x - r, y - r, 2 * r, 2 * r), -from * 180 / pi);
    path.arcTo(QRectF(x - r, y - r, 2 * r, 2 * r), -from * 180 / pi, -(to - from) * 180 / pi);
    return path;
}

// Screen y grows downwards, so angles run clockwise here as in arc(): pi / 2 is the point below
// the centre. An arc's end and its arrow head therefore meet when given the same angle.
QPointF onCircle(qreal x, qreal y, qreal r, double angle) {
    return {x + r * std::cos(angle), y + r * std::sin(angle)};
}

// An open arrow head with its tip at `tip`, pointing along `angle`.
QPainterPath arrowHead(QPointF tip, double angle) {
    constexpr qreal length = 4.5;
    // The barbs lie 2.5 radians, about 143 degrees, to either side of the direction, so they point
    // backwards. For angle 0 they end about 3.6 behind the tip and 2.7 above and below it.
    return polyline({tip + QPointF(length * std::cos(angle + 2.5), length * std::sin(angle + 2.5)), tip,
                     tip + QPointF(length * std::cos(angle - 2.5), length * std::sin(angle - 2.5))});
}

QPainterPath shield() {
    QPainterPath path;
    path.moveTo(12, 2);
    path.lineTo(20, 5);
    path.lineTo(20, 11);
    path.cubicTo(20, 16.5, 16.5, 20.5, 12, 22);
    path.cubicTo(7.5, 20.5, 4, 16.5, 4, 11);
    path.lineTo(4, 5);
    path.closeSubpath();
    return path;
}

QPainterPath gear(qreal x, qreal y, qreal outer, qreal inner, int teeth) {
    QPainterPath path;
    for (int i = 0; i < teeth * 2; ++i) {
        // Even points lie on the outer radius and odd ones on the inner. Eight teeth give 16
        // points, 22.5 degrees apart.
        const auto point = onCircle(x, y, i % 2 == 0 ? outer : inner, i * pi / teeth);
        i == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    path.closeSubpath();
    // The hub is a second closed outline in the same path, so one stroke draws both. An inner
    // radius of 5.2 gives a hub of 2.34.
    path.addEllipse(QPointF(x, y), inner * 0.45, inner * 0.45);
    return path;
}

QPainterPath lockBody() {
    return roundedRect(8.5, 11, 7, 6, 1);
}

// Works on a copy of the pen, so the colour and round caps stay while the width changes for this
// path alone. The width is in grid units and scales with the symbol.
void stroke(QPainter& p, const QPen& pen, const QPainterPath& path, qreal width = 2) {
    QPen wide = pen;
    wide.setWidthF(width);
    p.strokePath(path, wide);
}

void fill(QPainter& p, const QBrush& brush, const QPainterPath& path) {
    p.fillPath(path, brush);
}

// Clears what lies under the path: the see-through parts of the filled symbols.
void cut(QPainter& p, const QPainterPath& path, qreal width, bool asFill = false) {
    p.save();
    // Clear mode makes the covered pixels transparent whatever the colour, so black is arbitrary.
    // It also erases anything drawn there earlier by others, so the target needs an alpha channel
    // and should hold nothing under the symbol that must stay. The restore brings back normal
    // drawing for the next step.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    if (asFill) {
        p.fillPath(path, Qt::black);
    } else {
        QPen pen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    p.restore();
}

// One symbol on the 24-unit grid, with the symbol colour's pen and brush.
using Draw = std::function<void(QPainter&, const QPen&, const QBrush&)>;

// The table is built on the first call and then shared. Names must match a key exactly.
const std::map<QString, Draw>& drawings() {
    static const std::map<QString, Draw> table{
        {"globe",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, circle(12, 12, 9));
             QPainterPath meridian;
             meridian.addEllipse(QRectF(8, 3, 8, 18));
             stroke(p, pen, meridian, 1.6);
             stroke(p, pen, polyline({{3, 12}, {21, 12}}), 1.6);
             // At 4.5 above the centre the circle reaches sqrt(81 - 20.25), about 7.8, to each
             // side. The line from 5 to 19 with its 0.8 round caps ends at 4.2 and 19.8, just on
             // the circle.
             stroke(p, pen, polyline({{5, 7.5}, {19, 7.5}}), 1.6);
             stroke(p, pen, polyline({{5, 16.5}, {19, 16.5}}), 1.6);
         }},
        {"display.2",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(2, 4, 14, 10, 1.5));
             stroke(p, pen, roundedRect(8, 8.5, 14, 9.5, 1.5));
             stroke(p, pen, polyline({{12, 22}, {18, 22}}));
             stroke(p, pen, polyline({{15, 18}, {15, 22}}));
         }},
        {"point.3.connected.trianglepath.dotted",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             QPen dotted = pen;
             dotted.setWidthF(1.6);
             // Dash lengths count in pen widths: 1.6 drawn, 3.2 free. The round caps add 0.8 at
             // both ends of a dash, so about 3.2 shows and 1.6 stays open.
             dotted.setDashPattern({1, 2});
             p.strokePath(polyline({{12, 5}, {5, 18}, {19, 18}}, true), dotted);
             for (auto point : {QPointF(12, 5), QPointF(5, 18), QPointF(19, 18)}) {
                 fill(p, brush, circle(point.x(), point.y(), 3));
             }
         }},
        {"lock.shield",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, shield());
             fill(p, brush, lockBody());
             stroke(p, pen, arc(12, 11, 2.3, pi, 2 * pi), 1.6);
         }},
        {"lock.shield.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, shield());
             // Must follow the fill, which would otherwise cover the hole. The width of 0 is not
             // used when the path is cut as a fill.
             cut(p, lockBody(), 0, true);
             cut(p, arc(12, 11, 2.3, pi, 2 * pi), 1.6);
         }},
        {"gearshape.2",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, gear(9, 10, 7, 5.2, 8), 1.6);
             stroke(p, pen, gear(18, 18, 4.5, 3.3, 6), 1.6);
         }},
        {"server.rack",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             for (qreal y : {3.0, 9.5, 16.0}) {
                 stroke(p, pen, roundedRect(3, y, 18, 5, 1.5), 1.8);
                 fill(p, brush, circle(7, y + 2.5, 1.1));
             }
         }},
        {"doc.on.doc",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(8, 7, 12, 15, 2));
             // Only the visible edge of the rear sheet is drawn. The line stops short of the front
             // sheet, which starts at x 8 and y 7, so the two outlines do not cross.
             stroke(p, pen, polyline({{5, 17}, {4, 17}, {4, 2}, {15, 2}, {15, 4}}));
         }},
        {"envelope.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, roundedRect(2, 5, 20, 14, 2));
             cut(p, polyline({{3.5, 6.5}, {12, 13}, {20.5, 6.5}}), 1.5);
         }},
        {"checkmark",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, polyline({{4, 12.5}, {9.5, 18}, {20, 6}}), 3);
         }},
        {"checkmark.circle.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, circle(12, 12, 10));
             cut(p, polyline({{7, 12.5}, {10.5, 16}, {17, 8.5}}), 2.5);
         }},
        {"speedometer",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             // The dial sweeps 1.3 * pi, or 234 degrees, evenly about the top at 1.5 * pi, which
             // leaves the gap at the bottom.
             stroke(p, pen, arc(12, 14, 9, pi * 0.85, pi * 2.15));
             stroke(p, pen, polyline({{12, 14}, {16.5, 8.5}}));
             fill(p, brush, circle(12, 14, 1.8));
         }},
        {"arrow.up.right",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, polyline({{5, 19}, {19, 5}}));
             stroke(p, pen, polyline({{9, 5}, {19, 5}, {19, 15}}));
         }},
        {"arrow.triangle.2.circlepath",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             // The upper arc runs from 198 to 342 degrees and the lower from 18 to 162, leaving 36
             // degrees free on each side for the heads. A head points along the clockwise tangent,
             // which is the end angle plus pi / 2: 1.9 * pi gives 2.4 * pi, the same as 0.4 * pi.
             stroke(p, pen, arc(12, 12, 8, pi * 1.1, pi * 1.9));
             stroke(p, pen, arrowHead(onCircle(12, 12, 8, pi * 1.9), pi * 0.4));
             stroke(p, pen, arc(12, 12, 8, pi * 0.1, pi * 0.9));
             stroke(p, pen, arrowHead(onCircle(12, 12, 8, pi * 0.9), pi * 1.4));
         }},
        {"cpu",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, roundedRect(5, 5, 14, 14, 2));
             fill(p, brush, roundedRect(9, 9, 6, 6, 1));
             for (qreal at : {9.0, 12.0, 15.0}) {
                 stroke(p, pen, polyline({{at, 2}, {at, 5}}), 1.6);
                 stroke(p, pen, polyline({{at, 19}, {at, 22}}), 1.6);
                 stroke(p, pen, polyline({{2, at}, {5, at}}), 1.6);
                 stroke(p, pen, polyline({{19, at}, {22, at}}), 1.6);
             }
         }},
        {"play.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, polyline({{6, 3}, {20, 12}, {6, 21}}, true));
         }},
        {"xmark.octagon.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             QPainterPath octagon;
             for (int i = 0; i < 8; ++i) {
                 // The start at pi / 8 turns the corners off the axes, so the octagon has flat
                 // sides at the top, bottom, left and right.
                 const auto point = onCircle(12, 12, 10.5, pi / 8 + i * pi / 4);
                 i == 0 ? octagon.moveTo(point) : octagon.lineTo(point);
             }
             octagon.closeSubpath();
             fill(p, brush, octagon);
             cut(p, polyline({{8.5, 8.5}, {15.5, 15.5}}), 2.5);
             cut(p, polyline({{15.5, 8.5}, {8.5, 15.5}}), 2.5);
         }},
        {"arrow.clockwise",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, arc(12, 12, 8, -pi * 0.35, pi * 1.45));
             stroke(p, pen, arrowHead(onCircle(12, 12, 8, -pi * 0.35), pi * 0.15));
         }},
        {"arrow.up.right.square",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(3, 3, 18, 18, 3));
             stroke(p, pen, polyline({{8.5, 15.5}, {15.5, 8.5}}));
             stroke(p, pen, polyline({{10, 8.5}, {15.5, 8.5}, {15.5, 14}}));
         }},
        {"link",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             p.save();
             // With the origin at the centre, both links can be laid out on a horizontal line and
             // turned together to run from lower left to upper right. They span -10 to 1 and -1 to
             // 10, so they overlap by 2.
             p.translate(12, 12);
             p.rotate(-45);
             stroke(p, pen, roundedRect(-10, -3.5, 11, 7, 3.5));
             stroke(p, pen, roundedRect(-1, -3.5, 11, 7, 3.5));
             p.restore();
         }},
    };
    return table;
}

} // namespace

SymbolPainter::SymbolPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolPainter::registerType() {
    // The static initialiser runs once, so each new window may call this again without registering
    // the type twice.
    static const bool registered = [] {
        qmlRegisterType<SymbolPainter>("Orvant.Shell", 1, 0, "SymbolPainter");
        return true;
    }();
    (void)registered;
}

bool SymbolPainter::knows(const QString& name) {
    // The tile is tested apart because it needs two colours and so has no entry in the table.
    return name == QStringLiteral("orvant.tile") || drawings().contains(name);
}

void SymbolPainter::draw(QPainter& painter, const QString& name, qreal size, const QColor& color,
                         const QColor& secondColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QStringLiteral("orvant.tile")) {
        // The product tile: a rounded square in a diagonal gradient.
        QLinearGradient gradient(0, 0, size, size);
        gradient.setColorAt(0, color);
        gradient.setColorAt(1, secondColor);
        // The tile is drawn before the grid scaling, in the caller's units. Its corner radius
        // keeps the same proportion at any size: 10 for 38, 20 for 76.
        painter.fillPath(roundedRect(0, 0, size, size, size * 10 / 38), gradient);
        painter.restore();
        return;
    }
    // A size of 48 doubles the grid, so a 2-unit stroke becomes 4 wide.
    painter.scale(size / 24, size / 24);
    const QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QBrush brush(color);
    const auto found = drawings().find(name);
    if (found == drawings().end()) {
        // An unknown name gives a small dot in the middle instead of an empty space.
        painter.fillPath(circle(12, 12, 3), brush);
    } else {
        found->second(painter, pen, brush);
    }
    painter.restore();
}

void SymbolPainter::setName(const QString& name) {
    if (name_ != name) {
        name_ = name;
        emit nameChanged();
        update();
    }
}

void SymbolPainter::setColor(const QColor& color) {
    if (color_ != color) {
        color_ = color;
        emit colorChanged();
        update();
    }
}

void SymbolPainter::setSecondColor(const QColor& color) {
    if (secondColor_ != color) {
        secondColor_ = color;
        emit secondColorChanged();
        update();
    }
}

void SymbolPainter::paint(QPainter* painter) {
    // The shorter side sets the size and drawing starts at the top left, so an item of 40 by 24
    // gets a 24-unit symbol with the spare room on its right.
    draw(*painter, name_, std::min(width(), height()), color_, secondColor_);
}

} // namespace orvant
