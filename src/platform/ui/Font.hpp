#pragma once
// Fonts with deterministic metrics: every character (Unicode scalar) advances by a fixed
// fraction of the point size, and a line is 1.2 point sizes high. There are no font files;
// any name is accepted, so text sizes come out the same on every machine.
#include <string>
#include <string_view>

#include "platform/ui/Geometry.hpp"

namespace platform::ui {

class Font {
public:
    static constexpr const char* kSystemFontName = ".SFUIText";
    static constexpr const char* kBoldSystemFontName = ".SFUIText-Semibold";

    static Font systemFont(double pointSize) { return Font(kSystemFontName, pointSize, false); }
    static Font boldSystemFont(double pointSize) { return Font(kBoldSystemFontName, pointSize, true); }
    // A font by name; names containing "Bold" measure as bold.
    static Font named(std::string name, double pointSize);

    const std::string& name() const { return name_; }
    double pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    Font withSize(double pointSize) const { return Font(name_, pointSize, bold_); }

    // Horizontal advance of one character: 0.5 (0.55 bold) of the point size.
    double advance() const { return pointSize_ * (bold_ ? 0.55 : 0.5); }
    double lineHeight() const { return pointSize_ * 1.2; }
    // The size of the text on one line per line break (the widest line wins).
    Size sizeOfText(std::string_view utf8) const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    Font(std::string name, double pointSize, bool bold) : name_(std::move(name)), pointSize_(pointSize), bold_(bold) {}
    std::string name_;
    double pointSize_;
    bool bold_;
};

// Number of Unicode scalars in UTF-8 text (continuation bytes are not counted).
std::size_t characterCount(std::string_view utf8);

}  // namespace platform::ui
