#pragma once

namespace orvant {

// A rectangle in doubles with the null rectangle as a distinct value (the result of an empty
// intersection). Operations work on the standardized form, so negative sizes are accepted.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect null();

    bool isNull() const;
    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double area() const { return width * height; }

    Rect standardized() const;
    // Outward to whole numbers: origin rounded down, far edges rounded up.
    Rect integral() const;
    // Null when the overlap is empty; rectangles that only touch along an edge do not overlap.
    Rect intersection(const Rect& other) const;
    // Smallest rectangle containing both; a null operand gives the other one.
    Rect unionWith(const Rect& other) const;
    bool intersects(const Rect& other) const { return !intersection(other).isNull(); }

    bool operator==(const Rect&) const = default;
};

} // namespace orvant
