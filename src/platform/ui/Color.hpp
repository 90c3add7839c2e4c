/*
 * A plain value of four doubles with named factories; channels are stored as given, without
 * clamping, and hexString formats them.
 */
#pragma once
// An RGBA colour, each channel 0…1.
#include <string>

namespace platform::ui {

struct Color {
    // The defaults equal clear(), not black(), because alpha starts at 0.
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    static Color white(double w, double a = 1.0) { return {w, w, w, a}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color darkGray() { return white(1.0 / 3.0); }
    static Color gray() { return white(0.5); }
    static Color lightGray() { return white(2.0 / 3.0); }

    Color withAlphaComponent(double a) const { return {red, green, blue, a}; }
    // "#RRGGBB" for opaque colours, "#RRGGBBAA" otherwise.
    std::string hexString() const;
    // Compares the doubles exactly, so colours with the same hex text can still differ.
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform::ui
