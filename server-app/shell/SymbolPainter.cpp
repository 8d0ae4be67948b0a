/*
 * Draws named symbols as vector paths, so one description serves every size and colour. The item
 * passes its name, colours and shorter side to draw(), which scales a 24-unit grid to that size
 * and runs the drawing found in a table; the product tile is handled apart because it needs a
 * gradient and both colours. Drawings are composed from small path builders and three painting
 * helpers, stroke, fill and cut. The order of those calls matters: a cut erases what is already
 * painted, so it must follow the fill it opens.
 */
#include "server-app/shell/SymbolPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtQml>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <tuple>

namespace orvant {

namespace {

constexpr double pi = std::numbers::pi;

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// Takes a radius, not a diameter: radius 9 about (12, 12) spans 3 to 21.
QPainterPath circle(qreal x, qreal y, qreal r) {
    QPainterPath path;
    path.addEllipse(QPointF(x, y), r, r);
    return path;
}

// Needs at least one point, since the first is read without a check. Closing joins the last point
// to the first, which gives a stroked outline a proper corner there instead of two loose ends.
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
    // Qt counts degrees counterclockwise from three o'clock, so the radians are negated. The move
    // comes first because arcTo would otherwise draw a line from (0, 0) to the start of the arc.
    path.arcMoveTo(QRectF(x - r, y - r, 2 * r, 2 * r), -from * 180 / pi);
    // From pi to 2 pi this starts at the left and sweeps -180 degrees, over the top to the right:
    // the upper half of the circle.
    path.arcTo(QRectF(x - r, y - r, 2 * r, 2 * r), -from * 180 / pi, -(to - from) * 180 / pi);
    return path;
}

// With y growing downwards, larger angles run clockwise, as in arc(), so both agree on where an
// angle lies: pi / 2 is below the centre.
QPointF onCircle(qreal x, qreal y, qreal r, double angle) {
    return {x + r * std::cos(angle), y + r * std::sin(angle)};
}

// An open arrow head with its tip at `tip`, pointing along `angle`.
QPainterPath arrowHead(QPointF tip, double angle) {
    // The two barbs leave the tip 2.5 radians, about 143 degrees, either side of the direction.
    // For angle 0 they end about 3.6 behind the tip and 2.7 above and below it.
    constexpr qreal length = 4.5;
    return polyline({tip + QPointF(length * std::cos(angle + 2.5), length * std::sin(angle + 2.5)), tip,
                     tip + QPointF(length * std::cos(angle - 2.5), length * std::sin(angle - 2.5))});
}

// Symmetric about x = 12, from 4 to 20 across and 2 to 22 down. The two curves mirror each other,
// so a change to one needs the same change to the other.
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

// Alternates between the outer and inner radius, with straight edges between the points, so the
// teeth are pointed. Eight teeth give 16 points, 22.5 degrees apart, beginning with a tip at the
// right.
QPainterPath gear(qreal x, qreal y, qreal outer, qreal inner, int teeth) {
    QPainterPath path;
    for (int i = 0; i < teeth * 2; ++i) {
        const auto point = onCircle(x, y, i % 2 == 0 ? outer : inner, i * pi / teeth);
        i == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    path.closeSubpath();
    // The hub hole is a second subpath, so stroking the gear draws it as a ring: an inner radius
    // of 7 gives a hole of radius 3.15.
    path.addEllipse(QPointF(x, y), inner * 0.45, inner * 0.45);
    return path;
}

// Covers 8.5 to 15.5 across and 11 to 17 down. The drawings that use it add the shackle as a half
// circle about (12, 11), the middle of its top edge.
QPainterPath lockBody() {
    return roundedRect(8.5, 11, 7, 6, 1);
}

// Changes the width on a copy, so the caller's pen can serve several strokes of different widths.
// The width is in grid units and scales with the symbol; caps and joins stay as the pen has them.
void stroke(QPainter& p, const QPen& pen, const QPainterPath& path, qreal width = 2) {
    QPen wide = pen;
    wide.setWidthF(width);
    p.strokePath(path, wide);
}

// Fills without an outline, whatever pen the painter has, so the shape keeps its exact path size.
void fill(QPainter& p, const QBrush& brush, const QPainterPath& path) {
    p.fillPath(path, brush);
}

// Clears what lies under the path: the see-through parts of the filled symbols.
void cut(QPainter& p, const QPainterPath& path, qreal width, bool asFill = false) {
    p.save();
    // Clear mode makes the covered pixels transparent, whatever the colour; black only supplies
    // coverage. The target needs an alpha channel for this to show through, and anything painted
    // earlier under the path goes too, not just the symbol. The restore below brings back the
    // former mode, so later strokes paint normally.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    if (asFill) {
        // The width has no effect here, which is why callers that cut a filled shape pass 0.
        p.fillPath(path, Qt::black);
    } else {
        QPen pen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(path, pen);
    }
    p.restore();
}

// The curves reach only halfway to their control points: with ends at y = 12 and controls at 2 and
// 22, the lids peak at 7 and 17. It is a named function because the slashed eye draws it too.
void eye(QPainter& p, const QPen& pen, const QBrush& brush) {
    QPainterPath lids;
    lids.moveTo(2, 12);
    lids.quadTo(12, 2, 22, 12);
    lids.quadTo(12, 22, 2, 12);
    stroke(p, pen, lids);
    fill(p, brush, circle(12, 12, 3));
}

// One symbol on the 24-unit grid, with the symbol colour's pen and brush.
using Draw = std::function<void(QPainter&, const QPen&, const QBrush&)>;

// Built once, on the first call, and then shared read-only by reference; C++ makes that first
// construction thread-safe, which matters as Qt Quick may paint on its render thread. Keys must be
// unique, since a map keeps one entry per key. A new symbol needs just an entry here, as lookup
// and painting both go through this table.
const std::map<QString, Draw>& drawings() {
    static const std::map<QString, Draw> table{
        {"globe",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, circle(12, 12, 9));
             QPainterPath meridian;
             meridian.addEllipse(QRectF(8, 3, 8, 18));
             stroke(p, pen, meridian, 1.6);
             stroke(p, pen, polyline({{3, 12}, {21, 12}}), 1.6);
             // At this height the circle is about 4.2 to 19.8 wide; the round caps of 0.8 carry
             // the line from 5 and 19 out to it.
             stroke(p, pen, polyline({{5, 7.5}, {19, 7.5}}), 1.6);
             stroke(p, pen, polyline({{5, 16.5}, {19, 16.5}}), 1.6);
         }},
        {"display.2",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(2, 4, 14, 10, 1.5));
             stroke(p, pen, roundedRect(8, 8.5, 14, 9.5, 1.5));
             // The stand is centred on x = 15, the middle of the front screen, not of the whole
             // grid.
             stroke(p, pen, polyline({{12, 22}, {18, 22}}));
             stroke(p, pen, polyline({{15, 18}, {15, 22}}));
         }},
        {"point.3.connected.trianglepath.dotted",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             QPen dotted = pen;
             dotted.setWidthF(1.6);
             // Dash lengths count in pen widths: at 1.6 that is 1.6 on and 3.2 off. The round caps
             // add 0.8 at each end, so about 3.2 shows with gaps of 1.6.
             dotted.setDashPattern({1, 2});
             p.strokePath(polyline({{12, 5}, {5, 18}, {19, 18}}, true), dotted);
             for (auto point : {QPointF(12, 5), QPointF(5, 18), QPointF(19, 18)}) {
                 // Painted after the dotted line, so the discs cover its corners.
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
             // The lock is cut out of the filled shield rather than painted, so the background
             // shows through in its shape.
             cut(p, lockBody(), 0, true);
             cut(p, arc(12, 11, 2.3, pi, 2 * pi), 1.6);
         }},
        {"gearshape.2",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             // The centres are about 12.04 apart and the outer radii add up to 11.5, so the two
             // outlines do not cross. Enlarging or moving either gear uses up that small margin.
             stroke(p, pen, gear(9, 10, 7, 5.2, 8), 1.6);
             stroke(p, pen, gear(18, 18, 4.5, 3.3, 6), 1.6);
         }},
        {"server.rack",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             for (qreal y : {3.0, 9.5, 16.0}) {
                 stroke(p, pen, roundedRect(3, y, 18, 5, 1.5), 1.8);
                 // Half of the unit's height of 5 puts the light in its middle: at 5.5 for the
                 // first unit.
                 fill(p, brush, circle(7, y + 2.5, 1.1));
             }
         }},
        {"doc.on.doc",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(8, 7, 12, 15, 2));
             // The rear sheet is an open line that stops short of the front one. The front sheet
             // is not filled, so a full outline would show through it.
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
             // Sweeps 1.3 pi, or 234 degrees, evenly about the top, which leaves the opening at
             // the bottom.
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
             stroke(p, pen, arc(12, 12, 8, pi * 1.1, pi * 1.9));
             // The head points along the clockwise tangent, a quarter turn past its place on the
             // circle: 1.9 pi + 0.5 pi is 2.4 pi, the same direction as 0.4 pi. The second head
             // follows the same rule, 0.9 pi giving 1.4 pi.
             stroke(p, pen, arrowHead(onCircle(12, 12, 8, pi * 1.9), pi * 0.4));
             stroke(p, pen, arc(12, 12, 8, pi * 0.1, pi * 0.9));
             stroke(p, pen, arrowHead(onCircle(12, 12, 8, pi * 0.9), pi * 1.4));
         }},
        {"cpu",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, roundedRect(5, 5, 14, 14, 2));
             fill(p, brush, roundedRect(9, 9, 6, 6, 1));
             // Each position serves all four sides, so three values give twelve pins. The pins run
             // from the body's edge at 5 or 19 out to 2 or 22.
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
                 // The start of pi / 8 turns the corners by 22.5 degrees, so that flat sides, not
                 // points, face up, down, left and right.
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
             // The head sits where the arc starts, at -0.35 pi, and its direction is that angle
             // plus a quarter turn, 0.15 pi. Moving the start means changing all three values
             // together.
             stroke(p, pen, arrowHead(onCircle(12, 12, 8, -pi * 0.35), pi * 0.15));
         }},
        {"arrow.up.right.square",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(3, 3, 18, 18, 3));
             stroke(p, pen, polyline({{8.5, 15.5}, {15.5, 8.5}}));
             stroke(p, pen, polyline({{10, 8.5}, {15.5, 8.5}, {15.5, 14}}));
         }},
        {"arrow.clockwise.circle.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, circle(12, 12, 10.5));
             cut(p, arc(12, 12, 5.5, -pi * 0.35, pi * 1.45), 2);
             // Uses the same angles as the plain arrow, cut from the disc with a smaller radius of
             // 5.5; the head keeps its fixed barb length.
             cut(p, arrowHead(onCircle(12, 12, 5.5, -pi * 0.35), pi * 0.15), 2);
         }},
        {"arrow.counterclockwise",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, arc(12, 12, 8, -pi * 0.45, pi * 1.35));
             // Here the head sits at the end of the arc, and its direction is a quarter turn less,
             // 1.35 pi - 0.5 pi, which points counterclockwise.
             stroke(p, pen, arrowHead(onCircle(12, 12, 8, pi * 1.35), pi * 0.85));
         }},
        {"battery.75",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, roundedRect(2, 7, 18, 10, 2.5));
             // With equal margins of 2.5 the body has room for a charge 13 wide; 10 of it is
             // filled, about three quarters.
             fill(p, brush, roundedRect(4.5, 9.5, 10, 5, 1));
             fill(p, brush, roundedRect(21, 10, 1.8, 4, 0.8));
         }},
        {"bolt.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, polyline({{13.5, 2}, {5, 13.5}, {11, 13.5}, {10, 22}, {19, 10}, {13, 10}}, true));
         }},
        {"checkmark.circle",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, circle(12, 12, 9.5));
             stroke(p, pen, polyline({{7.5, 12.5}, {10.5, 15.5}, {16.5, 9}}));
         }},
        {"chevron.down",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, polyline({{5, 9}, {12, 16}, {19, 9}}), 2.5);
         }},
        {"chevron.up.chevron.down",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, polyline({{7, 9}, {12, 4}, {17, 9}}));
             stroke(p, pen, polyline({{7, 15}, {12, 20}, {17, 15}}));
         }},
        {"circle",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, circle(12, 12, 9.5));
         }},
        {"display",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(2, 3, 20, 14, 2));
             stroke(p, pen, polyline({{12, 17}, {12, 21}}));
             stroke(p, pen, polyline({{7, 21}, {17, 21}}));
         }},
        {"exclamationmark.shield.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, shield());
             cut(p, polyline({{12, 7}, {12, 13}}), 2.5);
             cut(p, circle(12, 16.5, 1.4), 0, true);
         }},
        {"exclamationmark.triangle.fill",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             const auto triangle = polyline({{12, 3}, {22, 20}, {2, 20}}, true);
             // Stroking the outline in the same colour before filling it rounds the corners and
             // grows the triangle by 1.5 on every side.
             stroke(p, pen, triangle, 3);
             fill(p, brush, triangle);
             cut(p, polyline({{12, 9}, {12, 14}}), 2.5);
             cut(p, circle(12, 17, 1.3), 0, true);
         }},
        {"eye", eye},
        {"eye.slash",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             eye(p, pen, brush);
             stroke(p, pen, polyline({{4, 4}, {20, 20}}));
         }},
        {"gearshape",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, gear(12, 12, 10, 7, 8), 1.8);
         }},
        {"hand.point.up.left",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, polyline({{9, 13}, {9, 4}}));
             QPainterPath hand;
             hand.moveTo(9, 11);
             hand.lineTo(18, 11);
             hand.quadTo(20, 11, 20, 14);
             hand.lineTo(20, 17);
             hand.quadTo(20, 22, 14, 22);
             hand.lineTo(12, 22);
             hand.quadTo(7, 22, 5, 16);
             hand.lineTo(4, 13);
             stroke(p, pen, hand);
         }},
        {"hand.raised.square",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, roundedRect(2.5, 2.5, 19, 19, 4));
             for (qreal x : {9.0, 12.0, 15.0}) {
                 // The fingers start at 14, just below the palm's upper ends at 13, so they run
                 // into the hand.
                 stroke(p, pen, polyline({{x, 14}, {x, 7}}));
             }
             QPainterPath palm;
             palm.moveTo(8, 13);
             palm.quadTo(8, 18.5, 12, 18.5);
             palm.quadTo(16, 18.5, 16, 13);
             stroke(p, pen, palm);
         }},
        {"info.circle",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, circle(12, 12, 9.5));
             stroke(p, pen, polyline({{12, 11}, {12, 17}}));
             fill(p, brush, circle(12, 7.5, 1.3));
         }},
        {"key.fill",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             fill(p, brush, circle(8, 12, 5.5));
             // Starts at x = 12, inside the bow that reaches 13.5, so shaft and bow join without a
             // gap.
             stroke(p, pen, polyline({{12, 12}, {21, 12}}), 3);
             stroke(p, pen, polyline({{18, 12}, {18, 16}}), 3);
             // Cut last, and far enough left to miss the shaft: the hole ends at 8.3, while the
             // shaft's cap begins at 10.5.
             cut(p, circle(6.5, 12, 1.8), 0, true);
         }},
        {"largecircle.fill.circle",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, circle(12, 12, 9.5));
             fill(p, brush, circle(12, 12, 5));
         }},
        {"pencil",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, polyline({{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}}, true));
             // Both ends lie exactly on the long edges of the body, so this line must move with
             // them.
             stroke(p, pen, polyline({{13.5, 6.5}, {17.5, 10.5}}));
         }},
        {"power",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             // Leaves a gap of 0.4 pi, or 72 degrees, centred on the top, through which the
             // vertical bar passes.
             stroke(p, pen, arc(12, 13, 8, -pi * 0.3, pi * 1.3));
             stroke(p, pen, polyline({{12, 2.5}, {12, 12}}));
         }},
        {"qrcode",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             for (auto corner : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
                 stroke(p, pen, roundedRect(corner.x(), corner.y(), 7, 7, 1));
                 // A square of 2 set in by 2.5 is centred in the outline of 7. The symbol is a
                 // fixed picture and encodes nothing.
                 fill(p, brush, roundedRect(corner.x() + 2.5, corner.y() + 2.5, 2, 2, 0));
             }
             for (auto module :
                  {QPointF(14, 14), QPointF(18, 14), QPointF(16, 17), QPointF(14, 19), QPointF(19, 19)}) {
                 fill(p, brush, roundedRect(module.x(), module.y(), 2.5, 2.5, 0));
             }
         }},
        {"record.circle",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, circle(12, 12, 9.5));
             fill(p, brush, circle(12, 12, 4.5));
         }},
        {"safari",
         [](QPainter& p, const QPen& pen, const QBrush& brush) {
             stroke(p, pen, circle(12, 12, 9.5));
             // The needle is symmetric about (12, 12), so its long tips point to the upper right
             // and lower left.
             fill(p, brush, polyline({{16.5, 7.5}, {13.5, 13.5}, {7.5, 16.5}, {10.5, 10.5}}, true));
         }},
        {"slash.circle.fill",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             fill(p, brush, circle(12, 12, 10.5));
             cut(p, polyline({{7.5, 16.5}, {16.5, 7.5}}), 2.5);
         }},
        {"sparkles",
         [](QPainter& p, const QPen&, const QBrush& brush) {
             for (auto [x, y, r] : {std::tuple{10.0, 13.0, 8.0}, std::tuple{18.5, 5.5, 3.5}}) {
                 // The notches between the four tips lie a quarter of the radius from the centre
                 // on both axes: for radius 8, tips at 8 and notches at (2, 2), which gives the
                 // star its slim points.
                 const qreal q = r * 0.25;
                 fill(p, brush,
                      polyline({{x, y - r},
                                {x + q, y - q},
                                {x + r, y},
                                {x + q, y + q},
                                {x, y + r},
                                {x - q, y + q},
                                {x - r, y},
                                {x - q, y - q}},
                               true));
             }
         }},
        {"trash",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             stroke(p, pen, polyline({{3, 6}, {21, 6}}));
             stroke(p, pen, polyline({{9, 6}, {9, 3}, {15, 3}, {15, 6}}));
             stroke(p, pen, polyline({{5.5, 6}, {7, 21}, {17, 21}, {18.5, 6}}));
             stroke(p, pen, polyline({{10, 10}, {10, 17}}));
             stroke(p, pen, polyline({{14, 10}, {14, 17}}));
         }},
        {"link",
         [](QPainter& p, const QPen& pen, const QBrush&) {
             p.save();
             p.translate(12, 12);
             // Negative degrees turn counterclockwise on screen, so the chain rises to the right.
             // Moving the origin to the centre first makes it turn about the middle of the grid.
             p.rotate(-45);
             // A corner radius of half the height makes full round ends. The links span -10 to 1
             // and -1 to 10, overlapping by 2 so that they look joined.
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

// Tests the tile apart because it is not in the table. A name that fails here can still be passed
// to draw(), which paints a dot for it.
bool SymbolPainter::knows(const QString& name) {
    return name == QStringLiteral("orvant.tile") || drawings().contains(name);
}

// Paints into the square from (0, 0) to (size, size) of the painter's current coordinates; a
// caller that wants it elsewhere translates first. Scale and render hints are put back on both
// ways out, so several symbols can be drawn with one painter.
void SymbolPainter::draw(QPainter& painter, const QString& name, qreal size, const QColor& color,
                         const QColor& secondColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QStringLiteral("orvant.tile")) {
        // The product tile: a rounded square in a diagonal gradient.
        QLinearGradient gradient(0, 0, size, size);
        gradient.setColorAt(0, color);
        gradient.setColorAt(1, secondColor);
        // The corner radius keeps its proportion at any size: 10 for a tile of 38, 20 for one of
        // 76.
        painter.fillPath(roundedRect(0, 0, size, size, size * 10 / 38), gradient);
        painter.restore();
        return;
    }
    // From here on one unit is a 24th of the size: at size 48 the factor is 2, so the default pen
    // of 2 covers 4 units of the caller's.
    painter.scale(size / 24, size / 24);
    const QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QBrush brush(color);
    const auto found = drawings().find(name);
    if (found == drawings().end()) {
        // An unknown name gives a small dot in the middle instead of an empty space, so a wrong
        // name is visible in the interface.
        painter.fillPath(circle(12, 12, 3), brush);
    } else {
        found->second(painter, pen, brush);
    }
    painter.restore();
}

// An unchanged value sends no signal and asks for no repaint, which also keeps mutual bindings
// from going round. The field is set before the signal, so handlers read the new name.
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

// Among the drawings only the tile uses this colour, as the lower right end of its gradient.
void SymbolPainter::setSecondColor(const QColor& color) {
    if (secondColor_ != color) {
        secondColor_ = color;
        emit secondColorChanged();
        update();
    }
}

void SymbolPainter::paint(QPainter* painter) {
    // The shorter side keeps the symbol square. It sits at the top left and is not centred: an
    // item of 40 by 24 draws in its left 24 units.
    draw(*painter, name_, std::min(width(), height()), color_, secondColor_);
}

} // namespace orvant
