#include "support/TestImages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace testsupport {

using platform::graphics::Bitmap;

Bitmap photoLikeBitmap(int width, int height, int channels, std::uint32_t seed) {
    Bitmap b = Bitmap::make(width, height, channels);
    std::minstd_rand noise(seed);
    std::vector<double> wave(width);
    for (int x = 0; x < width; ++x) wave[x] = 30 * std::sin(6.0 * x / width);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.row(y);
        const double fy = double(y) / height;
        std::uint32_t bits = 0;
        for (int x = 0; x < width; ++x, p += channels, bits >>= 4) {
            if ((x & 3) == 0) bits = static_cast<std::uint32_t>(noise());
            const int n = static_cast<int>(bits & 7) - 4;  // -4..3
            const double fx = double(x) / width;
            const int base[3] = {int(40 + 170 * fx), int(60 + 120 * fy + wave[x]), int(200 - 150 * fx * fy)};
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + n, 0, 255));
            if (channels == 4) p[3] = 255;
        }
    }
    return b;
}

Bitmap solidBitmap(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
                   int channels) {
    Bitmap out = Bitmap::make(width, height, channels);
    for (std::size_t i = 0; i < out.pixels.size(); i += channels) {
        out.pixels[i] = r;
        out.pixels[i + 1] = g;
        out.pixels[i + 2] = b;
        if (channels == 4) out.pixels[i + 3] = a;
    }
    return out;
}

std::vector<std::uint8_t> withExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation) {
    // APP1 "Exif\0\0", big-endian TIFF header, one IFD with one entry: 0x0112 SHORT 1 value.
    const std::vector<std::uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8,                     // header
                                            0, 1,                                            // one entry
                                            0x01, 0x12, 0, 3, 0, 0, 0, 1,                    // tag, SHORT, count 1
                                            0, static_cast<std::uint8_t>(orientation), 0, 0, // value
                                            0, 0, 0, 0};                                     // no next IFD
    std::vector<std::uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const std::size_t length = segment.size() + 2;
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + 4 + segment.size());
    for (std::uint8_t b : {jpeg.at(0), jpeg.at(1),  // SOI
                           std::uint8_t{0xFF}, std::uint8_t{0xE1}, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)})
        out.push_back(b);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

double meanAbsDifference(const Bitmap& a, const Bitmap& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / a.pixels.size();
}

}  // namespace testsupport
