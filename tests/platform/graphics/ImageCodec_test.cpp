#include "platform/graphics/ImageCodec.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TestImages.hpp"

#include <cstdio>
#include <jpeglib.h>

using namespace platform::graphics;
using testsupport::meanAbsDifference;
using testsupport::photoLikeBitmap;
using testsupport::solidBitmap;

namespace {

ImageBytes jpegOf(const Bitmap& b, double quality = 0.9) { return encodeJPEG(b, quality).value(); }
ImageBytes pngOf(const Bitmap& b) { return encodePNG(b).value(); }

// Average of one channel over the bitmap.
double channelMean(const Bitmap& b, int channel) {
    double sum = 0;
    for (std::size_t i = channel; i < b.pixels.size(); i += b.channels) sum += b.pixels[i];
    return sum / (double(b.width) * b.height);
}

// A progressive JPEG of the bitmap (what many web pictures are), written by the library itself.
ImageBytes progressiveJpegOf(const Bitmap& rgb) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width);
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    ImageBytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The file with its frame header claiming another size.
void claimSize(ImageBytes& jpeg, std::uint8_t marker, int width, int height) {
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) {  // SOFn: length(2) precision(1) height(2) width(2)
            jpeg[i + 5] = height >> 8, jpeg[i + 6] = height & 255;
            jpeg[i + 7] = width >> 8, jpeg[i + 8] = width & 255;
            return;
        }
    }
    ADD_FAILURE() << "no frame header";
}

}  // namespace

TEST(ImageCodec, PngRoundTripIsExactForRgbAndRgba) {
    for (int channels : {3, 4}) {
        Bitmap in = photoLikeBitmap(37, 23, channels);
        if (channels == 4)
            for (std::size_t i = 3; i < in.pixels.size(); i += 4) in.pixels[i] = static_cast<std::uint8_t>(i % 256);
        const ImageBytes png = pngOf(in);
        ASSERT_EQ(detectImageFormat(png), ImageFormat::png);
        auto info = readImageInfo(png);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 37);
        EXPECT_EQ(info->height, 23);
        EXPECT_EQ(info->hasAlpha, channels == 4);
        auto out = decodeImage(png);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->channels, channels);
        EXPECT_EQ(out->pixels, in.pixels) << channels;
    }
}

TEST(ImageCodec, JpegRoundTripKeepsSizeAndLooksAlikeAndQualityTradesSize) {
    const Bitmap in = photoLikeBitmap(320, 200);
    const ImageBytes good = jpegOf(in, 0.92), poor = jpegOf(in, 0.3);
    EXPECT_EQ(detectImageFormat(good), ImageFormat::jpeg);
    EXPECT_LT(poor.size(), good.size());
    for (const auto* bytes : {&good, &poor}) {
        auto out = decodeImage(*bytes);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, 320);
        EXPECT_EQ(out->height, 200);
        EXPECT_EQ(out->channels, 3);
        EXPECT_LT(meanAbsDifference(*out, in), 6.0);
    }
    // Out-of-range qualities are clamped, not refused.
    EXPECT_TRUE(encodeJPEG(in, -1.0));
    EXPECT_TRUE(encodeJPEG(in, 7.0));
}

TEST(ImageCodec, JpegFlattensAlphaOntoBlack) {
    auto out = decodeImage(jpegOf(solidBitmap(16, 16, 200, 100, 50, 128)));
    ASSERT_TRUE(out);
    EXPECT_NEAR(channelMean(*out, 0), 100, 3);
    EXPECT_NEAR(channelMean(*out, 1), 50, 3);
    EXPECT_NEAR(channelMean(*out, 2), 25, 3);
}

TEST(ImageCodec, BrokenInputFailsWithAReason) {
    const ImageBytes jpeg = jpegOf(photoLikeBitmap(200, 150));
    const ImageBytes png = pngOf(photoLikeBitmap(200, 150));
    ImageBytes badCrc = png;
    badCrc[png.size() / 2] ^= 0x55;  // inside the compressed data: its checksum no longer holds
    struct Case {
        const char* name;
        ImageBytes bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"not a picture", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
        {"JPEG signature only", {0xFF, 0xD8, 0xFF}},
        {"JPEG header only", ImageBytes(jpeg.begin(), jpeg.begin() + 200)},
        {"JPEG cut in half", ImageBytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"JPEG without end marker", ImageBytes(jpeg.begin(), jpeg.end() - 40)},
        {"PNG signature only", ImageBytes(png.begin(), png.begin() + 8)},
        {"PNG cut in half", ImageBytes(png.begin(), png.begin() + png.size() / 2)},
        {"PNG with a damaged chunk", badCrc},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(decodeImage(c.bytes, {}, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        EXPECT_FALSE(decodeImage(c.bytes, DecodeOptions{64, 48}, nullptr)) << c.name;
    }
}

TEST(ImageCodec, ZeroSizeAndOversizedPicturesAreRefused) {
    // A JPEG frame header claiming 0 x 0, and a PNG claiming 100000 x 100000 pixels.
    ImageBytes jpeg = jpegOf(solidBitmap(8, 8, 1, 2, 3));
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length(2) precision(1) height(2) width(2)
            std::memset(&jpeg[i + 5], 0, 4);
            break;
        }
    }
    std::string why;
    EXPECT_FALSE(decodeImage(jpeg, {}, &why));
    EXPECT_FALSE(readImageInfo(jpeg));

    ImageBytes png = pngOf(solidBitmap(1, 1, 0, 0, 0));
    const std::uint8_t big[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    std::memcpy(&png[16], big, 8);
    // Fresh CRC over "IHDR" + data, so only the size guard can refuse it.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    png[29] = crc >> 24, png[30] = crc >> 16, png[31] = crc >> 8, png[32] = crc;
    why.clear();
    EXPECT_FALSE(decodeImage(png, {}, &why));
    EXPECT_NE(why.find("too large"), std::string::npos) << why;

    EXPECT_FALSE(encodeJPEG(Bitmap{}, 0.5));
    EXPECT_FALSE(encodePNG(Bitmap{}));
    Bitmap lying = Bitmap::make(4, 4);
    lying.pixels.resize(10);  // buffer does not match the stated size
    EXPECT_TRUE(lying.empty());
    EXPECT_FALSE(encodePNG(lying));
    EXPECT_FALSE(resample(lying, 2, 2));
}

TEST(ImageCodec, AProgressiveJpegClaimingAHugePictureIsRefusedBeforeTheDecoderTakesItsMemory) {
    // A progressive decoder keeps the coefficients of the whole stored picture, however small
    // the output asked for: 11585 x 11585 is under the pixel limit but would take ~800 MB.
    ImageBytes small = progressiveJpegOf(photoLikeBitmap(64, 48));
    auto decoded = decodeImage(small, {160, 120});
    ASSERT_TRUE(decoded);  // a real progressive picture decodes
    EXPECT_EQ(decoded->width, 64);
    ImageBytes huge = progressiveJpegOf(solidBitmap(16, 16, 9, 9, 9));
    claimSize(huge, 0xC2, 11585, 11585);
    huge.resize(std::min<std::size_t>(huge.size(), 400));  // a tiny file: the rest is never sent
    std::string why;
    EXPECT_FALSE(decodeImage(huge, {640, 480}, &why));
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
    // Its header still reads: only decoding it is refused.
    auto info = readImageInfo(huge);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 11585);
}

TEST(ImageCodec, JpegDecodesSmallerInTheDctWhenAskedButNeverBelowTheWantedSize) {
    const Bitmap in = photoLikeBitmap(800, 600);
    const ImageBytes jpeg = jpegOf(in);
    struct Case {
        int minW, minH, wantW, wantH;
    };
    for (const Case c : {Case{320, 240, 400, 300}, Case{100, 100, 200, 150}, Case{800, 600, 800, 600},
                         Case{799, 1, 800, 600}, Case{0, 0, 800, 600}}) {
        auto out = decodeImage(jpeg, DecodeOptions{c.minW, c.minH});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, c.wantW) << c.minW;
        EXPECT_EQ(out->height, c.wantH) << c.minW;
        // Same picture, smaller: the colour balance holds.
        EXPECT_NEAR(channelMean(*out, 0), channelMean(in, 0), 2.0);
        EXPECT_NEAR(channelMean(*out, 2), channelMean(in, 2), 2.0);
    }
}

TEST(ImageCodec, CameraOrientationTagTurnsThePictureUpright) {
    // Stored: left half red, right half blue. Tag 6 means "turn a quarter right to show",
    // so the left (red) half ends up on top; tag 8 turns left, so red ends at the bottom.
    Bitmap stored = solidBitmap(64, 32, 0, 0, 255, 255, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            stored.row(y)[x * 3] = 255;
            stored.row(y)[x * 3 + 2] = 0;
        }
    const ImageBytes plain = jpegOf(stored, 1.0);
    struct Case {
        int tag, width, height;
        bool redOnTop, redOnLeft;
    };
    for (const Case c : {Case{1, 64, 32, true, true}, Case{6, 32, 64, true, true}, Case{8, 32, 64, false, true},
                         Case{3, 64, 32, true, false}}) {
        const ImageBytes tagged = testsupport::withExifOrientation(plain, c.tag);
        auto info = readImageInfo(tagged);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, c.width) << c.tag;
        EXPECT_EQ(info->height, c.height) << c.tag;
        auto out = decodeImage(tagged);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width, c.width) << c.tag;
        ASSERT_EQ(out->height, c.height) << c.tag;
        const std::uint8_t* topLeft = out->row(2) + 2 * 3;
        const std::uint8_t* bottomRight = out->row(out->height - 3) + (out->width - 3) * 3;
        if (c.tag == 6 || c.tag == 8) {
            EXPECT_EQ(topLeft[0] > 128, c.redOnTop) << c.tag;
            EXPECT_EQ(bottomRight[0] > 128, !c.redOnTop) << c.tag;
        } else {
            EXPECT_EQ(topLeft[0] > 128, c.redOnLeft) << c.tag;
            EXPECT_EQ(bottomRight[0] > 128, !c.redOnLeft) << c.tag;
        }
        // Asked not to turn it, the stored layout comes back.
        DecodeOptions asStored;
        asStored.applyOrientation = false;
        EXPECT_EQ(decodeImage(tagged, asStored)->width, 64);
    }
    // A tag the DCT hint must respect: upright 32 x 64 wanted at least 16 x 32.
    auto small = decodeImage(testsupport::withExifOrientation(plain, 6), DecodeOptions{16, 32});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 16);
    EXPECT_EQ(small->height, 32);
}

TEST(ImageResample, SizesFlatColoursAndAveraging) {
    // Flat stays exactly flat, in every direction of scaling.
    const Bitmap flat = solidBitmap(97, 61, 10, 200, 77);
    for (auto [w, h] : {std::pair{30, 20}, std::pair{300, 200}, std::pair{97, 5}, std::pair{1, 1}, std::pair{500, 61}}) {
        auto out = resample(flat, w, h);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, w);
        EXPECT_EQ(out->height, h);
        EXPECT_EQ(meanAbsDifference(*out, solidBitmap(w, h, 10, 200, 77)), 0.0) << w << "x" << h;
    }
    // A one-pixel checkerboard shrunk 6x averages to grey everywhere instead of aliasing.
    Bitmap checker = Bitmap::make(600, 600, 3);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            if ((x + y) % 2) std::memset(checker.row(y) + x * 3, 255, 3);
    auto grey = resample(checker, 100, 100);
    ASSERT_TRUE(grey);
    for (std::uint8_t v : grey->pixels) ASSERT_NEAR(v, 128, 4);
    EXPECT_FALSE(resample(flat, 0, 10));
    EXPECT_FALSE(resample(flat, 10, -1));
    EXPECT_EQ(resample(flat, 97, 61)->pixels, flat.pixels);
}

TEST(ImageResample, TransparentPixelsDoNotBleedTheirColour) {
    // Left half opaque red, right half fully transparent green: the blended edge must stay
    // red (with falling alpha), never turn greenish.
    Bitmap in = solidBitmap(40, 10, 255, 0, 0, 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 40; ++x) {
            std::uint8_t* p = in.row(y) + x * 4;
            p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 0;
        }
    auto out = resample(in, 7, 3);
    ASSERT_TRUE(out);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            const std::uint8_t* p = out->row(y) + x * 4;
            if (p[3] > 8) {
                EXPECT_LT(p[1], 8) << x;
            }
        }
}
