#pragma once
// JPEG and PNG coding and resampling of bitmaps: the pixel path under the platform's pictures.
// Every function is pure (no shared state) and safe from any thread. Input that is corrupt,
// truncated, empty or too large never crashes: decoding gives an empty optional and, when
// asked, a short reason.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.hpp"

namespace platform::graphics {

using ImageBytes = std::vector<std::uint8_t>;

enum class ImageFormat { jpeg, png };

// The largest picture we decode, in pixels of the decoded bitmap (a guard against files
// that claim enormous sizes to exhaust memory). Plenty for any camera.
inline constexpr std::int64_t kMaxDecodedPixels = std::int64_t{1} << 27;  // 134 megapixels

// What the header says, without decoding the pixels. Width and height are upright: a camera
// photo stored sideways with an orientation tag reports its displayed size.
struct ImageInfo {
    ImageFormat format = ImageFormat::jpeg;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
};

struct DecodeOptions {
    // When set (> 0), the decoder may deliver a smaller bitmap than the file, as long as it
    // is at least this large in both directions (upright); JPEG then scales in the DCT, which
    // makes large photos several times faster to read. 0 = full size.
    int minWidth = 0;
    int minHeight = 0;
    // Apply the photo's orientation tag (JPEG Exif), so the bitmap is upright.
    bool applyOrientation = true;
};

// The format by its signature; absent for anything else.
std::optional<ImageFormat> detectImageFormat(std::span<const std::uint8_t> bytes);

std::optional<ImageInfo> readImageInfo(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// JPEG decodes to RGB; PNG to RGBA when the file has transparency, else RGB. Scale 1.
std::optional<Bitmap> decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {},
                                  std::string* error = nullptr);

// Quality 0.0 (smallest) to 1.0 (best), as the platform's JPEG representation takes it.
// Alpha is dropped the way the platform drops it: colours are multiplied by their alpha
// (transparent parts become black). Absent only for an empty bitmap.
std::optional<ImageBytes> encodeJPEG(const Bitmap& bitmap, double quality);
// How encodePNG compresses, chosen for photos, which is what it is given: every row
// Paeth-filtered, then zlib's run-length strategy (runs and Huffman codes, no search for
// repeated strings, so the level only has to be above 0). On camera photos that is as small
// as zlib's default search with libpng's adaptive filters (within 0.5%) in about a fifth of
// the time; on flat artwork with repeated patterns it would be larger.
inline constexpr int kPngFilters = 0x80;  // PNG_FILTER_PAETH
inline constexpr int kPngStrategy = 3;    // Z_RLE
inline constexpr int kPngCompressionLevel = 6;

// 8-bit RGB or RGBA as the bitmap holds it. Absent only for an empty bitmap.
std::optional<ImageBytes> encodePNG(const Bitmap& bitmap);

// A new bitmap of the given pixel size, stretched (aspect ratio not kept), with a separable
// bicubic filter widened by the reduction factor, so large reductions average every source
// pixel instead of skipping rows. Transparent pixels do not bleed their colour (the filter
// works on alpha-weighted colours). Keeps the channels and the scale. Absent for an empty
// bitmap or a size below 1.
std::optional<Bitmap> resample(const Bitmap& bitmap, int width, int height);

// RGBA to RGB with colours multiplied by alpha (transparent parts become black), as the
// platform flattens a picture for JPEG. RGB comes back unchanged.
Bitmap flattenAlpha(const Bitmap& bitmap);

// Same pixels, other channel layout (RGBA -> RGB drops alpha as is; RGB -> RGBA is opaque).
Bitmap withChannels(const Bitmap& bitmap, int channels);

}  // namespace platform::graphics
