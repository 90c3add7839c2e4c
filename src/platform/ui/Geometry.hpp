/*
 * Value types that compare field by field, doubles exactly. A rectangle is stored as origin and
 * size, and its far edges and middles are worked out from those at each call. Nothing rejects a
 * negative size: isEmpty() counts it as empty, and insetBy() stops at zero.
 */
#pragma once
// Plain geometry in points: the values every view, layer and layout works with.
#include <algorithm>
#include <compare>

namespace platform::ui {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    Point center() const { return {midX(), midY()}; }

    // Half-open, like the platform: a point on the far edge is outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // The comparisons are strict, so rectangles that only share an edge do not intersect: spans 0
    // to 10 and 10 to 20 fail at 10 < 10.
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() &&
               minY() < r.maxY();
    }
    // The origin moves by the full inset even when the size runs out: a width of 10 inset by 6
    // moves x by 6 and leaves width 0, not -2. Negative insets grow the rectangle.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, std::max(0.0, size.width - 2 * dx), std::max(0.0, size.height - 2 * dy)};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A row (tables) or item (collections) in a section.
struct IndexPath {
    int section = 0;
    int row = 0;
    int item() const { return row; }
    // The arguments come row first, while the fields are filled section first.
    static IndexPath forRow(int row, int section = 0) { return {section, row}; }
    static IndexPath forItem(int item, int section = 0) { return {section, item}; }
    // Compares in declaration order, so section decides before row: section 0 row 9 sorts before
    // section 1 row 0.
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// The only transform the application uses: a scale about the view's centre.
struct Transform {
    double scaleX = 1;
    double scaleY = 1;
    static Transform identity() { return {}; }
    static Transform scale(double sx, double sy) { return {sx, sy}; }
    bool isIdentity() const { return scaleX == 1 && scaleY == 1; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace platform::ui
