// The profile-picture upload path on 4032 x 3024 camera photos (JPEG, quality 92): decode,
// shrink to 640 x 480, pass through JPEG at quality 0.3, encode as PNG, as the profile uploads
// send it. Two photos: a smooth one (gradients and a little sensor noise) and a detailed one
// (texture at every scale, the hard case for both JPEG and PNG).
//
// Each comparison runs its two sides in turn in one process (A B A B ..., the order swapped
// every pair), so both suffer the same machine load; the ratio is taken pair by pair and
// reported as its median with the lowest and highest pair. The anchors:
// - the floor: the same steps written straight against libjpeg-turbo and libpng in a few
//   lines (DCT-scaled decode, a plain bilinear shrink, JPEG and back, PNG with the same
//   compression settings as ours), with none of our layers;
// - ImageMagick doing the same in child processes, when it is installed (found at configure
//   time; the benchmark says so when it is absent).
// Figures: wall milliseconds (median per side), CPU milliseconds (the child processes' for
// ImageMagick), the ratio of ours to the anchor, and the PNG's size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "BenchMain.hpp"
#include "InterleavedSides.hpp"
#include "app/common/ImageCompression.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "support/TestImages.hpp"

namespace {

using norvanta::ImageCompression;
using platform::graphics::ImageBytes;

constexpr int kOutWidth = 640, kOutHeight = 480;

struct Photo {
    ImageBytes jpeg;
    std::filesystem::path file;
};

struct Photos {
    std::filesystem::path folder;
    Photo smooth, detailed;

    Photos() {
        folder = std::filesystem::temp_directory_path() / ("norvanta-image-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        smooth = make("smooth.jpg", testsupport::photoLikeBitmap(4032, 3024));
        detailed = make("detailed.jpg", testsupport::detailedPhotoBitmap(4032, 3024));
    }
    ~Photos() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    Photo make(const char* name, const platform::graphics::Bitmap& bitmap) const {
        Photo p;
        p.jpeg = platform::graphics::encodeJPEG(bitmap, 0.92).value();
        p.file = folder / name;
        std::ofstream(p.file, std::ios::binary)
            .write(reinterpret_cast<const char*>(p.jpeg.data()), static_cast<std::streamsize>(p.jpeg.size()));
        return p;
    }
};

const Photos& photos() {
    static const Photos p;
    return p;
}

const Photo& photoNamed(bool detailed) { return detailed ? photos().detailed : photos().smooth; }

// ---------------------------------------------------------------------------------------
// The floor. Input is known good, so errors simply end the program.

ImageBytes minimalJpeg(const std::uint8_t* rgb, int w, int h, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t{c.next_scanline} * w * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    ImageBytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Decodes at the smallest DCT scale that covers minW x minH (1/1 when both are 0).
std::unique_ptr<std::uint8_t[]> minimalDecode(const ImageBytes& file, int minW, int minH, int& w, int& h) {
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    d.scale_denom = 8;
    for (d.scale_num = minW > 0 ? 1 : 8; d.scale_num < 8; ++d.scale_num) {
        jpeg_calc_output_dimensions(&d);
        if (d.output_width >= unsigned(minW) && d.output_height >= unsigned(minH)) break;
    }
    jpeg_start_decompress(&d);
    w = d.output_width;
    h = d.output_height;
    std::unique_ptr<std::uint8_t[]> rgb(new std::uint8_t[std::size_t(w) * h * 3]);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = rgb.get() + std::size_t{d.output_scanline} * w * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return rgb;
}

void writePng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<ImageBytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

ImageBytes minimalUploadPNG(const ImageBytes& file) {
    int w = 0, h = 0;
    auto big = minimalDecode(file, kOutWidth, kOutHeight, w, h);
    // Bilinear shrink, 8-bit fixed point: the cheapest resize worth the name.
    std::unique_ptr<std::uint8_t[]> small(new std::uint8_t[std::size_t(kOutWidth) * kOutHeight * 3]);
    for (int y = 0; y < kOutHeight; ++y) {
        const double sy = std::max(0.0, (y + 0.5) * h / kOutHeight - 0.5);
        const int y0 = std::min(int(sy), h - 2), fy = int((sy - y0) * 256);
        std::uint8_t* out = small.get() + std::size_t(y) * kOutWidth * 3;
        for (int x = 0; x < kOutWidth; ++x) {
            const double sx = std::max(0.0, (x + 0.5) * w / kOutWidth - 0.5);
            const int x0 = std::min(int(sx), w - 2), fx = int((sx - x0) * 256);
            const std::uint8_t* a = big.get() + (std::size_t(y0) * w + x0) * 3;
            const std::uint8_t* b = a + std::size_t(w) * 3;
            for (int c = 0; c < 3; ++c) {
                const int top = a[c] * (256 - fx) + a[c + 3] * fx, bottom = b[c] * (256 - fx) + b[c + 3] * fx;
                out[x * 3 + c] = std::uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
            }
        }
    }
    const ImageBytes jpeg = minimalJpeg(small.get(), kOutWidth, kOutHeight, 30);
    auto again = minimalDecode(jpeg, 0, 0, w, h);

    ImageBytes out;
    out.reserve(std::size_t(w) * h * 3 + 65536);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, writePng, nullptr);
    png_set_compression_level(png, platform::graphics::kPngCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, platform::graphics::kPngFilters);
    png_set_compression_strategy(png, platform::graphics::kPngStrategy);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, again.get() + std::size_t(y) * w * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---------------------------------------------------------------------------------------
// Interleaved pairs.

// Ours and the floor spend their CPU time in this thread; ImageMagick in child processes.
using benchsupport::Side;
Side threadSide(std::function<bool()> work) { return Side(std::move(work), benchsupport::threadCpuSeconds); }
[[maybe_unused]] Side childSide(std::function<bool()> work) { return Side(std::move(work), benchsupport::childrenCpuSeconds); }

void interleave(benchmark::State& state, Side a, Side b) {
    if (benchsupport::interleave(state, a, b)) benchsupport::report(state, a, b, 1e3, "ms");
}

// Ours, from the camera file (the decoder scales in the DCT).
Side ours(const Photo& p, std::size_t* bytes = nullptr) {
    return threadSide([&p, bytes] {
        auto png = ImageCompression::uploadPNG(std::span<const std::uint8_t>(p.jpeg));
        if (png && bytes) *bytes = png->size();
        return png.has_value();
    });
}

void UploadVsFloor(benchmark::State& state, bool detailed) {
    const Photo& p = photoNamed(detailed);
    std::size_t oursBytes = 0, floorBytes = 0;
    interleave(state, ours(p, &oursBytes), threadSide([&] {
                   floorBytes = minimalUploadPNG(p.jpeg).size();
                   return floorBytes > 0;
               }));
    state.counters["input_KB"] = double(p.jpeg.size()) / 1024;
    state.counters["png_KB"] = double(oursBytes) / 1024;
    state.counters["floor_png_KB"] = double(floorBytes) / 1024;
}
BENCHMARK_CAPTURE(UploadVsFloor, smooth, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK_CAPTURE(UploadVsFloor, detailed, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// Stages of ours on the detailed photo, for where the time goes.
void Stage(benchmark::State& state, int stage) {
    const Photo& p = photos().detailed;
    platform::graphics::DecodeOptions scaled;
    scaled.minWidth = kOutWidth;
    scaled.minHeight = kOutHeight;
    const auto decoded = platform::graphics::decodeImage(p.jpeg, scaled).value();
    const auto small = platform::graphics::resample(decoded, kOutWidth, kOutHeight).value();
    const auto jpeg = platform::graphics::encodeJPEG(small, 0.3).value();
    const auto again = platform::graphics::decodeImage(jpeg).value();
    for (auto _ : state) {
        switch (stage) {
            case 0: benchmark::DoNotOptimize(platform::graphics::decodeImage(p.jpeg, scaled)); break;
            case 1: benchmark::DoNotOptimize(platform::graphics::resample(decoded, kOutWidth, kOutHeight)); break;
            case 2: benchmark::DoNotOptimize(platform::graphics::encodeJPEG(small, 0.3)); break;
            case 3: benchmark::DoNotOptimize(platform::graphics::decodeImage(jpeg)); break;
            case 4: benchmark::DoNotOptimize(platform::graphics::encodePNG(again)); break;
        }
    }
}
BENCHMARK_CAPTURE(Stage, 1_decode_scaled, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stage, 2_resample, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stage, 3_jpeg_q30, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stage, 4_decode_again, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stage, 5_png, 4)->Unit(benchmark::kMillisecond);

// Without the decoder's DCT scaling: the whole photo decoded, then shrunk by the resampler.
void UploadPNGFromFullDecode(benchmark::State& state) {
    const Photo& p = photos().detailed;
    for (auto _ : state) {
        auto full = platform::graphics::decodeImage(p.jpeg);
        auto png = full ? ImageCompression::uploadPNG(*full) : std::nullopt;
        if (!png) state.SkipWithError("upload data failed");
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(UploadPNGFromFullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture already decoded (what a photo picker hands over): shrink, JPEG step, PNG.
void UploadPNGFromDecodedPicture(benchmark::State& state) {
    const auto full = platform::graphics::decodeImage(photos().detailed.jpeg).value();
    for (auto _ : state) {
        auto png = ImageCompression::uploadPNG(full);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(UploadPNGFromDecodedPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick doing the same: shrink to 640 x 480 (stretched, as the redraw does), JPEG at
// quality 30, then that JPEG decoded again and written as PNG. With `hint`, the size hint
// that lets ImageMagick scale in the JPEG decoder too, as our path does.
void OursVsImageMagick(benchmark::State& state, bool detailed, bool hint) {
#ifdef NORVANTA_IMAGEMAGICK
    const std::string magick = NORVANTA_IMAGEMAGICK;
    const Photo& p = photoNamed(detailed);
    const auto out = photos().folder / "upload.png";
    const std::string command = magick + " " + (hint ? "-define jpeg:size=640x480 " : "") + "'" +
                                p.file.string() + "' -resize '640x480!' -quality 30 jpg:- | " + magick +
                                " jpg:- 'png:" + out.string() + "'";
    interleave(state, ours(p), childSide([&] { return std::system(command.c_str()) == 0; }));
    std::error_code ec;
    state.counters["magick_png_KB"] = double(std::filesystem::file_size(out, ec)) / 1024;
#else
    (void)detailed;
    (void)hint;
    state.SkipWithError("ImageMagick was not found when the build was configured (scripts/setup.sh --bench)");
#endif
}
BENCHMARK_CAPTURE(OursVsImageMagick, smooth_with_size_hint, false, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(OursVsImageMagick, detailed_with_size_hint, true, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(OursVsImageMagick, detailed_plain, true, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::benchmarkMain(argc, argv, [] {
        platform::runtime::setConsoleEcho(false);  // the down-scaling's diagnostic lines
#ifdef NORVANTA_IMAGEMAGICK
        benchmark::AddCustomContext("imagemagick", NORVANTA_IMAGEMAGICK);
#else
        benchmark::AddCustomContext("imagemagick", "not found: its comparisons are skipped");
#endif
    });
}
