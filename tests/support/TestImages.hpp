#pragma once
// Pictures for tests and benchmarks, made in code so no binary files live in the repository.
#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.hpp"

namespace testsupport {

// A camera-like picture: smooth colour gradients with a little fixed-seed sensor noise, so
// JPEG sizes and timings resemble a real photo's. Same seed, same pixels.
platform::graphics::Bitmap photoLikeBitmap(int width, int height, int channels = 3, std::uint32_t seed = 1);

// A sharp photo of a textured scene (grass, fur, gravel): detail at every scale, from broad
// patches through clumps to single-pixel grain, so that JPEG and PNG have much to code, as
// on a camera's best photos. Same seed, same pixels.
platform::graphics::Bitmap detailedPhotoBitmap(int width, int height, int channels = 3, std::uint32_t seed = 1);

// One colour everywhere.
platform::graphics::Bitmap solidBitmap(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                 std::uint8_t a = 255, int channels = 4);

// The JPEG with an Exif block carrying the orientation tag (1..8) inserted after its start
// marker, as cameras write a photo taken sideways.
std::vector<std::uint8_t> withExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation);

// Mean absolute difference per channel byte of two bitmaps of one size and layout.
double meanAbsDifference(const platform::graphics::Bitmap& a, const platform::graphics::Bitmap& b);

}  // namespace testsupport
