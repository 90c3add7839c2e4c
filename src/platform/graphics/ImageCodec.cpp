/*
 * Turns JPEG and PNG bytes into Bitmap pixels and back, and reads a picture's size without
 * decoding its pixels. The leading bytes choose the path: JPEG data goes through decodeJpeg, which
 * serves both the header-only and the full read, and is then turned upright if asked; PNG data
 * goes through beginPng and a PngImage that frees libpng's state. Encoding takes a non-empty
 * Bitmap, and JPEG output has its alpha flattened first. Library failures end as an empty optional
 * or false, with a message where the caller passed a string for one. No state is kept between
 * calls.
 */
#include "platform/graphics/ImageCodec.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace platform::graphics {

namespace {

// The message is optional: a null `error` means the caller only wants to know that the call
// failed.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// ---------------------------------------------------------------------------------------
// JPEG. libjpeg reports fatal errors through error_exit, which must not return; we jump
// back to the frame that started the call. Those frames hold only plain C data, so the jump
// skips no destructor; the C++ buffers they fill live in the caller's frame.

struct JpegErrorManager {
    // Must stay the first member: libjpeg knows only this part, and jpegErrorExit casts its
    // address back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, while libjpeg's error state is intact. It lands in the
// JpegErrorManager of the frame that called setjmp, so it can still be read there afterwards.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings that mean the picture is missing data or garbled from that point: a cut-off file
// would otherwise come out grey at the bottom and be taken for a good picture.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    // These four warnings are raised to fatal errors and leave through the jump; other warnings
    // are only counted and decoding goes on.
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
            jpegErrorExit(cinfo);
        default:
            cinfo->err->num_warnings++;
    }
}

void installJpegErrors(JpegErrorManager& err) {
    // Fills the whole table with defaults, so the two overrides must come after it. The message
    // starts empty so that it is a valid string before any error occurs.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    err.message[0] = '\0';
}

// Exif orientation 1..8 from an APP1 segment; 1 when absent or unreadable.
int exifOrientation(const std::uint8_t* data, std::size_t size) {
    // 14 bytes are the 6-byte Exif identifier plus the 8-byte TIFF header, which makes the fixed
    // reads up to u32(4) below stay in range.
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const std::uint8_t* tiff = data + 6;
    // Offsets inside the segment count from the TIFF header, not from the identifier, so `tiff`
    // and `len` both leave out the first 6 bytes.
    std::size_t len = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
    else return 1;
    // Neither reader checks bounds; each use must first make sure that `at` + 2 (or + 4) does not
    // pass `len`.
    auto u16 = [&](std::size_t at) -> unsigned {
        return little ? (tiff[at] | (tiff[at + 1] << 8)) : ((tiff[at] << 8) | tiff[at + 1]);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? (std::uint32_t(tiff[at]) | (std::uint32_t(tiff[at + 1]) << 8) |
                         (std::uint32_t(tiff[at + 2]) << 16) | (std::uint32_t(tiff[at + 3]) << 24))
                      : ((std::uint32_t(tiff[at]) << 24) | (std::uint32_t(tiff[at + 1]) << 16) |
                         (std::uint32_t(tiff[at + 2]) << 8) | std::uint32_t(tiff[at + 3]));
    };
    std::uint32_t ifd = u32(4);
    // The order matters: with `ifd` beyond `len` the unsigned subtraction would wrap to a huge
    // number and pass the second test.
    if (ifd > len || len - ifd < 2) return 1;
    unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        // The directory is a 2-byte count followed by 12-byte entries. With the directory at
        // offset 8, the first entry is at 10, the second at 22, and the first entry's value field
        // at 18.
        std::size_t entry = ifd + 2 + std::size_t{i} * 12;
        // The count comes from the file and may claim more entries than the segment holds, so each
        // entry is checked before it is read.
        if (entry + 12 > len) return 1;
        if (u16(entry) == 0x0112) {  // Orientation, a SHORT stored in the value field
            unsigned value = u16(entry + 8);
            return (value >= 1 && value <= 8) ? int(value) : 1;
        }
    }
    return 1;
}

int jpegOrientation(const jpeg_decompress_struct& cinfo) {
    // A file can hold several APP1 segments, not all of them Exif. One that yields 1 may simply be
    // of another kind, so the search goes on until a segment gives a real turn or the list ends.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            int o = exifOrientation(m->data, m->data_length);
            if (o != 1) return o;
        }
    }
    return 1;
}

// Tags 5 to 8 swap width and height; 1 to 4 keep them.
bool orientationTransposes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Decodes into `out` as RGB, stored orientation; `orientation` receives the Exif tag. With
// no options, reads only the header: `out` gets the stored size and no pixels.
bool decodeJpeg(const std::uint8_t* data, std::size_t size, const DecodeOptions* options, Bitmap* out,
                int* orientation, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    installJpegErrors(err);
    // Any libjpeg call below can come back here through jpegErrorExit. `out` may then be partly
    // filled, and the callers drop it on false.
    if (setjmp(err.jump)) {
        setError(error, err.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Must be asked for before the header is read, or libjpeg skips the APP1 segments and
    // marker_list stays empty. 0xFFFF keeps a segment of any length whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    *orientation = jpegOrientation(cinfo);
    if (!options) {
        out->width = static_cast<int>(cinfo.image_width);
        out->height = static_cast<int>(cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // The wanted size is upright; the decoder works in the stored orientation.
    const bool turned = options->applyOrientation && orientationTransposes(*orientation);
    // For tag 6 and a wanted upright size of 600 x 900, the stored picture has to cover 900 x 600.
    const int minWidth = turned ? options->minHeight : options->minWidth;
    const int minHeight = turned ? options->minWidth : options->minHeight;

    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 8;
    cinfo.scale_denom = 8;
    // Scaling down needs both limits; if either is zero or less, the picture is decoded at 8/8,
    // its full size.
    if (minWidth > 0 && minHeight > 0) {
        // The smallest DCT scale (n/8) that still covers the wanted size.
        for (unsigned n = 1; n <= 8; ++n) {
            // For a stored 4000 x 3000 and a wanted 900 x 600, n = 1 gives 500 x 375, too small,
            // and n = 2 gives 1000 x 750, which ends the loop. If nothing covers the wanted size,
            // n = 8 remains and the picture comes out at full size, never enlarged.
            cinfo.scale_num = n;
            jpeg_calc_output_dimensions(&cinfo);
            if (cinfo.output_width >= unsigned(minWidth) && cinfo.output_height >= unsigned(minHeight)) break;
        }
    }
    // Needed when the loop above did not run. The pixel limit below is applied to this scaled
    // size, so a picture too large at full size can still be decoded smaller.
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_width == 0 || cinfo.output_height == 0 ||
        std::int64_t{cinfo.output_width} * cinfo.output_height > kMaxDecodedPixels) {
        setError(error, "picture too large to decode");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->channels = 3;
    out->scale = 1.0;
    // Sized only after the limit check, so a header claiming huge dimensions does not cause a huge
    // allocation.
    out->pixels.resize(out->stride() * out->height);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Offers up to four rows at a time; a height of 10 is offered as 4, 4 and 2 if each batch
        // is filled. libjpeg may deliver fewer than offered, so the loop advances by
        // output_scanline and not by n.
        JSAMPROW rows[4];
        int n = 0;
        for (; n < 4 && cinfo.output_scanline + n < cinfo.output_height; ++n)
            rows[n] = out->row(static_cast<int>(cinfo.output_scanline) + n);
        jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
    }
    // Reads on to the end-of-image marker, so a file cut off there can still fail after every row
    // has been decoded.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// `rgb` must have 3 channels, as input_components is fixed at 3. The library allocates the output,
// and the caller releases it with free().
bool encodeJpegRgb(const Bitmap& rgb, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    installJpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width);
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, which therefore has to be set first, and resets
    // the quality, which therefore has to be set after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, but the compressor only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---------------------------------------------------------------------------------------
// Orientation: Exif tags 2..8 are mirrors and quarter turns of the stored pixels.

Bitmap applyOrientation(const Bitmap& in, int orientation) {
    // Anything outside 2..8 returns an unchanged copy.
    if (orientation <= 1 || orientation > 8) return in;
    const bool transpose = orientationTransposes(orientation);
    Bitmap out = Bitmap::uninitialised(transpose ? in.height : in.width, transpose ? in.width : in.height,
                                       in.channels, in.scale);
    const int c = in.channels;
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t* src = in.row(y);
        for (int x = 0; x < in.width; ++x) {
            // Maps each stored pixel to its place in the result. In a 4 x 3 picture with tag 6,
            // stored (0, 0) goes to (2, 0), the top right of the 3 x 4 result. Each mapping is one
            // to one, so every byte of the uninitialised output gets written.
            int ox = x, oy = y;
            switch (orientation) {
                case 2: ox = in.width - 1 - x; break;                                 // mirror
                case 3: ox = in.width - 1 - x; oy = in.height - 1 - y; break;         // half turn
                case 4: oy = in.height - 1 - y; break;                                // flip
                case 5: ox = y; oy = x; break;                                        // transpose
                case 6: ox = in.height - 1 - y; oy = x; break;                        // quarter turn right
                case 7: ox = in.height - 1 - y; oy = in.width - 1 - x; break;         // transverse
                case 8: ox = y; oy = in.width - 1 - x; break;                         // quarter turn left
            }
            std::memcpy(out.row(oy) + static_cast<std::size_t>(ox) * c, src + static_cast<std::size_t>(x) * c,
                        static_cast<std::size_t>(c));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// PNG through libpng's simplified interface, which handles every bit depth, palette, grey
// and transparency chunk, and reports failures in the image's message instead of jumping.

struct PngImage {
    // The destructor frees the read state on every path, including a header-only read. Copying is
    // barred because two copies would free the same state.
    png_image image;
    PngImage() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

bool beginPng(PngImage& png, std::span<const std::uint8_t> bytes, std::string* error) {
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) {
        setError(error, png.image.message);
        return false;
    }
    // The braces widen to 64 bits before multiplying: 65536 x 65536 gives 4294967296 instead of
    // wrapping to 0 in 32 bits.
    if (png.image.width == 0 || png.image.height == 0 ||
        std::int64_t{png.image.width} * png.image.height > kMaxDecodedPixels) {
        setError(error, "picture too large to decode");
        return false;
    }
    return true;
}

std::optional<Bitmap> decodePng(std::span<const std::uint8_t> bytes, std::string* error) {
    PngImage png;
    if (!beginPng(png, bytes, error)) return std::nullopt;
    const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Set between begin and finish, this asks libpng to convert whatever the file holds to 8-bit
    // RGB or RGBA. The Bitmap's channel count must match, since finish_read writes rows of
    // out.stride() bytes.
    png.image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bitmap out = Bitmap::uninitialised(static_cast<int>(png.image.width), static_cast<int>(png.image.height),
                                       alpha ? 4 : 3);
    if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), static_cast<png_int_32>(out.stride()),
                               nullptr)) {
        setError(error, png.image.message);
        return std::nullopt;
    }
    return out;
}

// Writing goes through libpng's full interface: only it sets the filter and the compression
// strategy. libpng reports errors by jumping back to the setjmp below; this frame and the
// library's hold only plain C data, and the output vector lives in the caller.
static_assert(kPngFilters == PNG_FILTER_PAETH && kPngStrategy == Z_RLE, "the documented PNG settings");

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<ImageBytes*>(png_get_io_ptr(png));
    bool stored = true;
    // A C++ exception must not unwind through libpng's C frames, so running out of memory is noted
    // here and reported as a libpng error below.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");  // jumps; not from inside the handler
}

bool encodePngRows(const Bitmap& bitmap, ImageBytes& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // The null test comes first, so setjmp is reached only with both structs made. Later libpng
    // errors land here too, and the bytes already in `out` are left for the caller to drop.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendPngBytes, nullptr);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilters);
    png_set_compression_strategy(png, kPngStrategy);
    png_set_compression_level(png, kPngCompressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width), static_cast<png_uint_32>(bitmap.height), 8,
                 bitmap.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Relies on bitmap.channels matching the colour type above, as libpng reads a full row from
    // each pointer.
    for (int y = 0; y < bitmap.height; ++y) png_write_row(png, bitmap.row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool looksLikeJpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool looksLikePng(std::span<const std::uint8_t> b) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

}  // namespace

std::optional<ImageFormat> detectImageFormat(std::span<const std::uint8_t> bytes) {
    if (looksLikeJpeg(bytes)) return ImageFormat::jpeg;
    if (looksLikePng(bytes)) return ImageFormat::png;
    return std::nullopt;
}

std::optional<ImageInfo> readImageInfo(std::span<const std::uint8_t> bytes, std::string* error) {
    auto format = detectImageFormat(bytes);
    if (!format) {
        setError(error, bytes.empty() ? "no data" : "not a JPEG or PNG picture");
        return std::nullopt;
    }
    ImageInfo info;
    info.format = *format;
    if (*format == ImageFormat::jpeg) {
        // Receives only the stored width and height; passing null options stops decodeJpeg after
        // the header.
        Bitmap header;
        int orientation = 1;
        if (!decodeJpeg(bytes.data(), bytes.size(), nullptr, &header, &orientation, error)) return std::nullopt;
        // Reports the upright size: a stored 4000 x 3000 with tag 6 is given as 3000 x 4000,
        // whether or not a later decode applies the orientation.
        const bool t = orientationTransposes(orientation);
        info.width = t ? header.height : header.width;
        info.height = t ? header.width : header.height;
        info.hasAlpha = false;
    } else {
        PngImage png;
        if (!beginPng(png, bytes, error)) return std::nullopt;
        info.width = static_cast<int>(png.image.width);
        info.height = static_cast<int>(png.image.height);
        info.hasAlpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    }
    if (info.width <= 0 || info.height <= 0) {
        setError(error, "picture has no pixels");
        return std::nullopt;
    }
    return info;
}

std::optional<Bitmap> decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options,
                                  std::string* error) {
    auto format = detectImageFormat(bytes);
    if (!format) {
        setError(error, bytes.empty() ? "no data" : "not a JPEG or PNG picture");
        return std::nullopt;
    }
    // The options are not used for PNG: it comes out at full size and as stored.
    if (*format == ImageFormat::png) return decodePng(bytes, error);

    Bitmap stored;
    int orientation = 1;
    if (!decodeJpeg(bytes.data(), bytes.size(), &options, &stored, &orientation, error))
        return std::nullopt;
    if (options.applyOrientation && orientation != 1) return applyOrientation(stored, orientation);
    return stored;
}

// Going from 4 to 3 channels drops alpha without blending, so the colour stored under transparent
// pixels shows; flattenAlpha blends instead. An unsupported count returns a plain copy.
Bitmap withChannels(const Bitmap& bitmap, int channels) {
    if (bitmap.empty() || bitmap.channels == channels || (channels != 3 && channels != 4)) return bitmap;
    Bitmap out = Bitmap::uninitialised(bitmap.width, bitmap.height, channels, bitmap.scale);
    const std::size_t n = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    const std::uint8_t* s = bitmap.pixels.data();
    std::uint8_t* d = out.pixels.data();
    for (std::size_t i = 0; i < n; ++i, s += bitmap.channels, d += channels) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (channels == 4) d[3] = 255;
    }
    return out;
}

Bitmap flattenAlpha(const Bitmap& bitmap) {
    if (bitmap.empty() || !bitmap.hasAlpha()) return bitmap;
    Bitmap out = Bitmap::uninitialised(bitmap.width, bitmap.height, 3, bitmap.scale);
    const std::size_t n = static_cast<std::size_t>(bitmap.width) * bitmap.height;
    const std::uint8_t* s = bitmap.pixels.data();
    std::uint8_t* d = out.pixels.data();
    for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
        const unsigned a = s[3];
        // Blends over black, with 127 added to round to nearest: 200 at alpha 130 gives 26127 /
        // 255 = 102, where plain division would give 101. Alpha 255 leaves the value as it was.
        d[0] = static_cast<std::uint8_t>((s[0] * a + 127) / 255);
        d[1] = static_cast<std::uint8_t>((s[1] * a + 127) / 255);
        d[2] = static_cast<std::uint8_t>((s[2] * a + 127) / 255);
    }
    return out;
}

std::optional<ImageBytes> encodeJPEG(const Bitmap& bitmap, double quality) {
    if (bitmap.empty()) return std::nullopt;
    // Declared in this scope so that `rgb` can point to it until encoding ends; an opaque picture
    // is used directly, without copying its pixels.
    const Bitmap flattened = bitmap.hasAlpha() ? flattenAlpha(bitmap) : Bitmap{};
    const Bitmap* rgb = bitmap.hasAlpha() ? &flattened : &bitmap;
    // Written as a negation because every comparison with NaN is false, and converting NaN to int
    // is undefined.
    if (!(quality >= 0.0)) quality = 0.0;  // also NaN
    if (quality > 1.0) quality = 1.0;
    // Maps 0..1 to 1..100: 0.8 becomes 80, and 0 becomes 1.
    const int q = std::max(1, static_cast<int>(quality * 100.0 + 0.5));

    // Null tells jpeg_mem_dest to allocate the buffer itself, with malloc, hence free() below once
    // the bytes are copied.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = encodeJpegRgb(*rgb, q, &buffer, &size);
    std::optional<ImageBytes> out;
    if (ok && buffer) out.emplace(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::optional<ImageBytes> encodePNG(const Bitmap& bitmap) {
    if (bitmap.empty()) return std::nullopt;
    ImageBytes out;
    // Room for a picture that does not compress at all (a filter byte a row, chunk and block
    // framing), so the output is not copied as it grows.
    out.reserve(bitmap.pixels.size() + bitmap.pixels.size() / 64 + static_cast<std::size_t>(bitmap.height) + 1024);
    if (!encodePngRows(bitmap, out)) return std::nullopt;
    return out;
}

}  // namespace platform::graphics
