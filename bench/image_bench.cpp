// The profile-picture upload path on a 4032 x 3024 camera photo (JPEG, quality 92): decode,
// shrink to 640 x 480, pass through JPEG at quality 0.3, encode as PNG, as the profile
// uploads send it. The same work by ImageMagick's `convert` on the same file runs in the same
// program for comparison (skipped when `convert` is not installed). All figures are wall
// time, since `convert` works in child processes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/common/ImageCompression.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "support/TestImages.hpp"

namespace {

using norvanta::ImageCompression;
using platform::graphics::ImageBytes;

struct Photo {
    ImageBytes jpeg;
    std::filesystem::path file;
    std::filesystem::path folder;

    Photo() {
        const auto bitmap = testsupport::photoLikeBitmap(4032, 3024);
        jpeg = platform::graphics::encodeJPEG(bitmap, 0.92).value();
        folder = std::filesystem::temp_directory_path() / ("norvanta-image-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        file = folder / "photo.jpg";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                    static_cast<std::streamsize>(jpeg.size()));
    }
    ~Photo() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const Photo& photo() {
    static const Photo p;
    return p;
}

void UploadPNGFromCameraFile(benchmark::State& state) {
    const auto& p = photo();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = ImageCompression::uploadPNG(std::span<const std::uint8_t>(p.jpeg));
        if (!png) state.SkipWithError("upload data failed");
        else bytes = png->size();
        benchmark::DoNotOptimize(png);
    }
    state.counters["input_KB"] = double(p.jpeg.size()) / 1024;
    state.counters["png_KB"] = double(bytes) / 1024;
}
BENCHMARK(UploadPNGFromCameraFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Without the decoder's DCT scaling: the whole photo decoded, then shrunk by the resampler.
void UploadPNGFromFullDecode(benchmark::State& state) {
    const auto& p = photo();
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
    const auto full = platform::graphics::decodeImage(photo().jpeg).value();
    for (auto _ : state) {
        auto png = ImageCompression::uploadPNG(full);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(UploadPNGFromDecodedPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

bool haveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// `convert` doing the same: shrink to 640 x 480 (stretched, as the redraw does), JPEG at
// quality 30, then that JPEG decoded again and written as PNG. With `hint`, the size hint
// that lets ImageMagick scale in the JPEG decoder too, as our path does.
void ConvertUpload(benchmark::State& state, bool hint) {
    if (!haveConvert()) {
        state.SkipWithError("convert not installed");
        return;
    }
    const auto& p = photo();
    const auto out = p.folder / "upload.png";
    const std::string command = std::string("convert ") + (hint ? "-define jpeg:size=640x480 " : "") + "'" +
                                p.file.string() + "' -resize '640x480!' -quality 30 jpg:- | convert jpg:- 'png:" +
                                out.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    std::error_code ec;
    state.counters["png_KB"] = double(std::filesystem::file_size(out, ec)) / 1024;
}
BENCHMARK_CAPTURE(ConvertUpload, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ConvertUpload, with_jpeg_size_hint, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    platform::runtime::setConsoleEcho(false);  // the down-scaling's diagnostic lines
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
