#pragma once
// A picture's pixels: 8-bit RGB or RGBA (straight, not premultiplied alpha), rows top to
// bottom, tightly packed. `scale` is pixels per point, as the platform's pictures carry it:
// a 2000 x 1500-point picture at scale 2 holds 4000 x 3000 pixels. A value type: copying
// copies the pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::graphics {

struct Bitmap {
    int width = 0;
    int height = 0;
    int channels = 4;  // 3 (RGB) or 4 (RGBA)
    double scale = 1.0;
    std::vector<std::uint8_t> pixels;

    // A bitmap of the given size, every byte zero (transparent black for RGBA).
    static Bitmap make(int width, int height, int channels = 4, double scale = 1.0) {
        Bitmap b;
        if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return b;
        b.width = width;
        b.height = height;
        b.channels = channels;
        b.scale = scale > 0 ? scale : 1.0;
        b.pixels.assign(static_cast<std::size_t>(width) * height * channels, 0);
        return b;
    }

    // No pixels, or the pixel buffer does not match the stated size.
    bool empty() const {
        return width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
               pixels.size() != static_cast<std::size_t>(width) * height * channels;
    }
    bool hasAlpha() const { return channels == 4; }
    std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride(); }

    // The size in points (pixels divided by scale).
    double pointWidth() const { return width / scale; }
    double pointHeight() const { return height / scale; }
};

}  // namespace platform::graphics
