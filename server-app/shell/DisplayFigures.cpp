/*
 * Formats a display's size as text, with mainDisplayFigures supplying the primary screen's
 * numbers. Unusable sizes are replaced in displayFigures alone, so a caller without a screen can
 * pass zeros.
 */
#include "server-app/shell/DisplayFigures.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace orvant {

QString displayFigures(int pixelWidth, int pixelHeight, double pointWidth, double pointHeight) {
    pixelWidth = pixelWidth < 1 ? 2940 : pixelWidth;
    pixelHeight = pixelHeight < 1 ? 1912 : pixelHeight;
    auto points = [](double value, long long fallback) {
        const auto whole = static_cast<long long>(value);
        return whole < 1 ? fallback : whole;
    };
    const long long width = points(pointWidth, 1470);
    const long long height = points(pointHeight, 956);
    // The width is at least 1 here, so the division is defined. Only widths count: 2880 pixels
    // over 1920 points is 1.5, shown as @2x.
    const long long scale = std::llround(static_cast<double>(pixelWidth) / static_cast<double>(width));
    return QStringLiteral("%1×%2 (%3×%4 pt @%5x Retina)")
        .arg(pixelWidth)
        .arg(pixelHeight)
        .arg(width)
        .arg(height)
        .arg(scale);
}

QString mainDisplayFigures() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return displayFigures(0, 0, 0, 0);
    }
    const QSizeF points = screen->size();
    const double ratio = screen->devicePixelRatio();
    // Rounding keeps a product that falls just below a whole pixel count from losing a pixel in
    // the cast.
    return displayFigures(static_cast<int>(std::lround(points.width() * ratio)),
                          static_cast<int>(std::lround(points.height() * ratio)), points.width(), points.height());
}

} // namespace orvant
