/*
 * Does rectangle geometry on ordered edges, so a negative width or height means the same area as
 * its positive form. Operations go through minX, minY, maxX and maxY instead of the raw fields.
 * They deal with the null rectangle first, because its infinite origin would turn the subtractions
 * into NaN.
 */
#include "video/Rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvant {

Rect Rect::null() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect{inf, inf, 0, 0};
}

bool Rect::isNull() const {
    return std::isinf(x) && std::isinf(y) && x > 0 && y > 0;
}

double Rect::minX() const {
    // With x 10 and width -4 the rectangle spans 6 to 10.
    return width < 0 ? x + width : x;
}
double Rect::minY() const {
    return height < 0 ? y + height : y;
}
double Rect::maxX() const {
    return width < 0 ? x : x + width;
}
double Rect::maxY() const {
    return height < 0 ? y : y + height;
}

Rect Rect::standardized() const {
    if (isNull()) {
        return null();
    }
    return Rect{minX(), minY(), std::abs(width), std::abs(height)};
}

Rect Rect::integral() const {
    if (isNull()) {
        return null();
    }
    const double left = std::floor(minX());
    const double top = std::floor(minY());
    // Sizes come from the rounded edges: 0.5 to 1.5 grows to 0 to 2, where rounding the width
    // alone would give 1.
    return Rect{left, top, std::ceil(maxX()) - left, std::ceil(maxY()) - top};
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) {
        return null();
    }
    const double left = std::max(minX(), other.minX());
    const double top = std::max(minY(), other.minY());
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::min(maxY(), other.maxY());
    // Written as negated comparisons so that a NaN edge also gives null.
    if (!(right > left) || !(bottom > top)) {
        return null();
    }
    return Rect{left, top, right - left, bottom - top};
}

Rect Rect::unionWith(const Rect& other) const {
    if (isNull()) {
        return other.standardized();
    }
    if (other.isNull()) {
        return standardized();
    }
    const double left = std::min(minX(), other.minX());
    const double top = std::min(minY(), other.minY());
    return Rect{left, top, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - top};
}

} // namespace orvant
