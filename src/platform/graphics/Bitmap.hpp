#pragma once
// A picture's pixels: 8-bit RGB or RGBA (straight, not premultiplied alpha), rows top to
// bottom, tightly packed. `scale` is pixels per point, as the platform's pictures carry it:
// a 2000 x 1500-point picture at scale 2 holds 4000 x 3000 pixels. A value type: copying
// copies the pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::graphics {

// An allocator that leaves new elements of trivial types uninitialised, so that a pixel
// buffer a decoder or filter is about to fill whole is not first filled with zeros (for a
// camera photo, a pass over tens of megabytes for nothing). Explicit values (`assign(n, 0)`,
// `resize(n, 0)`) are still written.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0 && std::is_trivially_default_constructible_v<U>)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

struct Bitmap {
    int width = 0;
    int height = 0;
    int channels = 4;  // 3 (RGB) or 4 (RGBA)
    double scale = 1.0;
    PixelBuffer pixels;

    // A bitmap of the given size, every byte zero (transparent black for RGBA).
    static Bitmap make(int width, int height, int channels = 4, double scale = 1.0) {
        Bitmap b = uninitialised(width, height, channels, scale);
        std::fill(b.pixels.begin(), b.pixels.end(), std::uint8_t{0});
        return b;
    }

    // A bitmap of the given size whose bytes are left as the allocator found them: only for
    // code that writes every byte before anything reads it.
    static Bitmap uninitialised(int width, int height, int channels = 4, double scale = 1.0) {
        Bitmap b;
        if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return b;
        b.width = width;
        b.height = height;
        b.channels = channels;
        b.scale = scale > 0 ? scale : 1.0;
        b.pixels.resize(static_cast<std::size_t>(width) * height * channels);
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
