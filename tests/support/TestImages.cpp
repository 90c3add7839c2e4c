/*
 * Computes test pictures pixel by pixel from gradients, lattice noise and a seeded generator, and
 * offers two helpers around them: one splices an orientation block into encoded JPEG bytes, the
 * other measures how far two bitmaps differ. Each picture function makes its own generator, so no
 * state passes between calls. The order in which random numbers are drawn is part of the result:
 * moving a draw changes the pixels for a given seed.
 */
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
    // This generator replaces a seed of 0 by 1, so both give the same picture.
    std::minstd_rand noise(seed);
    std::vector<double> wave(width);
    // The wave depends on the column alone, so its sines are computed once instead of for each
    // row.
    for (int x = 0; x < width; ++x) wave[x] = 30 * std::sin(6.0 * x / width);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.row(y);
        const double fy = double(y) / height;
        std::uint32_t bits = 0;
        for (int x = 0; x < width; ++x, p += channels, bits >>= 4) {
            // One draw serves four pixels: each uses the low three bits, then the loop shifts by
            // four. Low bits 0x5A give 2 - 4 = -2 for the first pixel and 5 - 4 = 1 for the
            // second.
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

namespace {
// Value noise: random values on a lattice `cell` pixels apart, interpolated bilinearly.
class ValueNoise {
public:
    // The two extra columns and rows cover the partly filled last cell and its far neighbour.
    // Width 100 with cell 23 gives 4 + 2 = 6 columns; x = 99 lies in column 4 and reads column 5.
    ValueNoise(int width, int height, int cell, std::minstd_rand& random)
        : cell_(cell), columns_(width / cell + 2), values_(static_cast<std::size_t>(columns_) * (height / cell + 2)) {
        for (auto& v : values_) v = static_cast<float>(random() % 2001) / 1000.0f - 1.0f;  // -1..1
    }
    // Takes coordinates inside the picture and does no bounds check. It blends along x on the two
    // lattice rows around the point, then along y between them; with cell 23, x = 30 lies 7/23 of
    // the way from column 1 to column 2.
    float at(int x, int y) const {
        const int gx = x / cell_, gy = y / cell_;
        const float fx = float(x % cell_) / cell_, fy = float(y % cell_) / cell_;
        const float* r0 = &values_[static_cast<std::size_t>(gy) * columns_ + gx];
        const float* r1 = r0 + columns_;
        const float top = r0[0] + (r0[1] - r0[0]) * fx, bottom = r1[0] + (r1[1] - r1[0]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    int cell_;
    // Must stay declared before the values, whose size is computed from it.
    int columns_;
    std::vector<float> values_;
};
}  // namespace

Bitmap detailedPhotoBitmap(int width, int height, int channels, std::uint32_t seed) {
    Bitmap b = Bitmap::make(width, height, channels);
    std::minstd_rand random(seed);
    // Patches, clumps and blades in each channel, amplitudes falling with size like a natural
    // scene's; then grain on every pixel.
    constexpr int kOctaves = 3;
    constexpr int cells[kOctaves] = {97, 23, 5};
    constexpr float amplitude[kOctaves] = {70, 40, 28};
    std::vector<ValueNoise> noise;
    // Lattices are stored channel by channel, matching the index c * kOctaves + o used below:
    // channel 2, octave 1 is number 7.
    for (int c = 0; c < 3; ++c)
        for (int o = 0; o < kOctaves; ++o) noise.emplace_back(width, height, cells[o], random);
    const float base[3] = {95, 120, 70};  // a green-brown park
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.row(y);
        for (int x = 0; x < width; ++x, p += channels) {
            const std::uint32_t grain = static_cast<std::uint32_t>(random());
            for (int c = 0; c < 3; ++c) {
                // Each channel takes five bits from its own byte of the one draw, giving grain
                // from -16 to 15.
                float v = base[c] + static_cast<float>(int((grain >> (c * 8)) & 31) - 16);
                for (int o = 0; o < kOctaves; ++o) v += amplitude[o] * noise[c * kOctaves + o].at(x, y);
                // The clamp is needed here: the amplitudes add up to 138, so green could reach 120
                // + 138 + 15 = 273 and red could fall below 0.
                p[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
            }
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
        // With three channels the alpha argument is ignored.
        if (channels == 4) out.pixels[i + 3] = a;
    }
    return out;
}

// Input shorter than two bytes throws std::out_of_range through at(). Neither the start marker nor
// the orientation's range is checked.
std::vector<std::uint8_t> withExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation) {
    // APP1 "Exif\0\0", big-endian TIFF header, one IFD with one entry: 0x0112 SHORT 1 value.
    const std::vector<std::uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8,                     // header
                                            0, 1,                                            // one entry
                                            0x01, 0x12, 0, 3, 0, 0, 0, 1,                    // tag, SHORT, count 1
                                            0, static_cast<std::uint8_t>(orientation), 0, 0, // value
                                            0, 0, 0, 0};                                     // no next IFD
    std::vector<std::uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, written
    // high byte first as 0x00 0x22.
    const std::size_t length = segment.size() + 2;
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + 4 + segment.size());
    for (std::uint8_t b : {jpeg.at(0), jpeg.at(1),  // SOI
                           std::uint8_t{0xFF}, std::uint8_t{0xE1}, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)})
        out.push_back(b);
    out.insert(out.end(), segment.begin(), segment.end());
    // The start marker has been copied already, so the rest follows from byte 2.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

double meanAbsDifference(const Bitmap& a, const Bitmap& b) {
    // The huge result makes a check against an upper limit fail for empty or unequal sizes. Shape
    // is not compared: 2x3 and 3x2 bitmaps with equal channels pass this test.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
    double sum = 0;
    // Bytes 10, 20 against 13, 19 give (3 + 1) / 2 = 2.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / a.pixels.size();
}

}  // namespace testsupport
