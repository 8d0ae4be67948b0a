#pragma once

#include <QString>

namespace orvant {

// "2940×1912 (1470×956 pt @2x Retina)": the display's pixel size, its size in points and the scale between
// them rounded to a whole number (halves away from zero). A size below 1 is replaced by 2940×1912 pixels or
// 1470×956 points; points are whole (the fraction dropped).
QString displayFigures(int pixelWidth, int pixelHeight, double pointWidth, double pointHeight);

// The figures of the primary screen: its logical size is the point size, times its device pixel ratio the
// pixel size. Without a screen, the fallbacks.
QString mainDisplayFigures();

} // namespace orvant
