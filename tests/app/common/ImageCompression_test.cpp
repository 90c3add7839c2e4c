/*
 * Follows a picture on its way to an upload: a target size is worked out in points, the picture is
 * redrawn at that size and scale 1, passed through low-quality JPEG and, for the upload, written
 * as PNG. The input may be a decoded bitmap or the bytes of an image file, and both take the same
 * path. Input without usable pixels gives an empty result, so the tests assert on the result
 * before they read it.
 */
#include "app/common/ImageCompression.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/ConsoleLog.hpp"
#include "support/TestImages.hpp"

using namespace norvanta;
using platform::runtime::LogCapture;
using platform::graphics::Bitmap;
using platform::graphics::decodeImage;
using platform::graphics::encodeJPEG;
using platform::graphics::ImageBytes;
using testsupport::photoLikeBitmap;
using testsupport::solidBitmap;

TEST(ImageCompression, TargetSizes) {
    struct Case {
        double w, h, wantW, wantH;
    };
    // The longer side is brought down to 640 and the other follows the ratio: 1000 x 700 gives 640
    // / (1000 / 700) = 448. Smaller pictures are never enlarged, as 10 x 10 shows. The height for
    // 641 x 480 is written as a formula because it has no short decimal form.
    const Case cases[] = {
        {1280, 960, 640, 480},    {960, 1280, 480, 640},  // landscape and portrait above the limit
        {640, 480, 640, 480},     {480, 640, 480, 640},   // the limit itself is kept
        {641, 480, 640, 640 / (641.0 / 480)},
        {500, 500, 480, 480},     {480, 480, 480, 480},   // squares are capped at 480
        {600, 600, 480, 480},     {600, 599, 600, 599},   // ... but a nearly square one is not
        {2000, 100, 640, 32},     {1000, 700, 640, 448},  {1000, 333, 640, 213.12},
        {100, 2000, 32, 640},     {10, 10, 10, 10},
    };
    for (const auto& c : cases) {
        const ImageSize s = ImageCompression::resize(c.w, c.h);
        EXPECT_DOUBLE_EQ(s.width, c.wantW) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(s.height, c.wantH) << c.w << "x" << c.h;
    }
    // Measured in points: a 2000 x 1500-point picture at scale 2.
    const Bitmap retina = Bitmap::make(4000, 3000, 3, 2.0);
    EXPECT_EQ(ImageCompression::resize(retina), (ImageSize{640, 480}));
}

TEST(ImageCompression, DiagnosticLines) {
    LogCapture log;
    ImageCompression::resize(1000, 700);
    ImageCompression::resize(700, 1000);
    ImageCompression::resize(900, 900);
    ImageCompression::resizedImage(solidBitmap(1000, 333, 1, 2, 3));
    const auto lines = log.lines();
    // An assertion, because the indexes below would read past the end of a shorter log. Entries 4
    // and 5 are only counted, not compared.
    ASSERT_EQ(lines.size(), 7u) << log.text();
    EXPECT_EQ(lines[0], "LanScape : \n\nWidth : 1000.000000 Height : 700.000000");
    EXPECT_EQ(lines[1], "Resized LanScape : \n\nWidth : 640.000000 Height : 448.000000");
    EXPECT_EQ(lines[2], "Portrait : \n\nWidth : 700.000000 Height : 1000.000000");
    EXPECT_EQ(lines[3], "Resized Portrait : \n\nWidth : 448.000000 Height : 640.000000");
    // The line carries the exact height, 640 / (1000 / 333) = 213.12, while the bitmap itself gets
    // 213 rows.
    EXPECT_EQ(lines[6], "Resized size : width -> 640.000000   height -> 213.120000");
}

TEST(ImageCompression, RedrawsAtScaleOneThroughLowQualityJpeg) {
    struct Case {
        int w, h, channels;
        double scale;
        int wantW, wantH;
    };
    // Rows and columns are whole pixels: 213.12 becomes 213, but the 0.32 rows worked out for 2000
    // x 1 become 1, since a picture with no rows could not be encoded.
    for (const Case c : {Case{1280, 960, 3, 1.0, 640, 480}, Case{960, 1280, 4, 1.0, 480, 640},
                         Case{1200, 900, 3, 2.0, 600, 450},  // 600 x 450 points: kept, at scale 1
                         Case{500, 500, 4, 1.0, 480, 480}, Case{2000, 100, 3, 1.0, 640, 32},
                         Case{1000, 333, 3, 1.0, 640, 213}, Case{2000, 1, 3, 1.0, 640, 1}}) {
        const Bitmap in = photoLikeBitmap(c.w, c.h, c.channels);
        Bitmap scaled = in;
        // Only the scale changes, not the pixels: 1200 pixels at scale 2 measure 600 points and so
        // stay under the limit.
        scaled.scale = c.scale;
        auto out = ImageCompression::resizedImage(scaled);
        ASSERT_TRUE(out) << c.w << "x" << c.h;
        EXPECT_EQ(out->width, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(out->height, c.wantH) << c.w << "x" << c.h;
        EXPECT_EQ(out->scale, 1.0);
        EXPECT_EQ(out->channels, 3);  // came back from JPEG
    }
    // A picture that keeps its size still takes the JPEG step: same size, not the same pixels,
    // and no better than quality 0.3 would give.
    const Bitmap small = photoLikeBitmap(320, 240);
    auto kept = ImageCompression::resizedImage(small);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 320);
    EXPECT_NE(kept->pixels, small.pixels);
    // Exact equality also shows that the redraw at an unchanged size alters no pixel before the
    // JPEG step.
    EXPECT_EQ(kept->pixels, decodeImage(*encodeJPEG(small, 0.3))->pixels);
}

TEST(ImageCompression, PicturesWithoutPixelsGiveNoPicture) {
    EXPECT_FALSE(ImageCompression::resizedImage(Bitmap{}));
    // A target side of zero or less is refused even though the source picture is fine.
    EXPECT_FALSE(ImageCompression::imageWithImage(solidBitmap(10, 10, 0, 0, 0), ImageSize{0, 10}));
    EXPECT_FALSE(ImageCompression::imageWithImage(solidBitmap(10, 10, 0, 0, 0), ImageSize{10, -1}));
    EXPECT_FALSE(ImageCompression::uploadPNG(Bitmap{}));
    const ImageBytes jpeg = *encodeJPEG(photoLikeBitmap(100, 80), 0.9);
    // The half file still starts like a JPEG and the last one is a bare GIF signature, so
    // recognising the format is not enough; the pixels have to decode.
    for (const ImageBytes& broken : {ImageBytes{}, ImageBytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
                                     ImageBytes{'G', 'I', 'F', '8', '9', 'a'}}) {
        // The explicit span selects the overload that takes file bytes instead of a bitmap.
        EXPECT_FALSE(ImageCompression::resizedImage(std::span<const std::uint8_t>(broken)));
        EXPECT_FALSE(ImageCompression::uploadPNG(std::span<const std::uint8_t>(broken)));
    }
}

TEST(ImageCompression, UploadOfACameraPhotoIsASmallUprightPng) {
    // A photo taken holding the phone upright: stored landscape with the "turn right" tag.
    const ImageBytes stored = *encodeJPEG(photoLikeBitmap(1600, 1200), 0.92);
    const ImageBytes tagged = testsupport::withExifOrientation(stored, 6);
    // Both files hold the same pixels and differ only in the tag. The turned result of 480 x 640
    // shows that the rotation goes into the pixels, so the PNG needs no tag of its own.
    for (const auto& [file, w, h] : {std::tuple{&stored, 640, 480}, std::tuple{&tagged, 480, 640}}) {
        auto png = ImageCompression::uploadPNG(std::span<const std::uint8_t>(*file));
        ASSERT_TRUE(png);
        EXPECT_EQ(platform::graphics::detectImageFormat(*png), platform::graphics::ImageFormat::png);
        auto back = decodeImage(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        EXPECT_EQ(back->channels, 3);
    }
    // From the file or from the decoded picture: the same picture, within JPEG noise.
    auto viaFile = ImageCompression::resizedImage(std::span<const std::uint8_t>(stored));
    auto viaBitmap = ImageCompression::resizedImage(*decodeImage(stored));
    ASSERT_TRUE(viaFile && viaBitmap);
    EXPECT_LT(testsupport::meanAbsDifference(*viaFile, *viaBitmap), 3.0);
}
