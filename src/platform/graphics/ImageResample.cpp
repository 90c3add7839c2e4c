// Separable resampling: a horizontal pass into an intermediate bitmap, then a vertical pass.
// Each output pixel is a weighted sum of the source pixels under a Catmull-Rom cubic whose
// width grows with the reduction factor, so a 6x reduction averages a 6x6 neighbourhood
// (no aliasing) and an enlargement interpolates smoothly. Weights are fixed-point integers,
// computed once per output row and column; the inner loops run over contiguous bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/graphics/ImageCodec.hpp"

namespace platform::graphics {

namespace {

// Weight bits. Weights fit 16 bits (the vector path multiplies 16 x 16), and 255 * 2^14 *
// (sum of |w| < 2) fits the 32-bit sums.
constexpr int kPrecision = 14;
constexpr std::int32_t kOne = 1 << kPrecision;
constexpr std::int32_t kHalf = 1 << (kPrecision - 1);

double cubic(double x) {
    // Catmull-Rom (a = -0.5): sharp, no ringing worth mentioning at photo contrasts.
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

struct Taps {
    int taps = 0;                      // weights per output position
    std::vector<int> first;            // first source index per output position
    std::vector<std::int32_t> weight;  // taps per output position, zero-padded
};

Taps makeTaps(int inSize, int outSize) {
    Taps t;
    const double scale = double(inSize) / outSize;
    const double filterScale = std::max(1.0, scale);
    const double support = 2.0 * filterScale;
    t.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(outSize);
    t.weight.assign(static_cast<std::size_t>(outSize) * t.taps, 0);
    std::vector<double> w(t.taps);
    for (int i = 0; i < outSize; ++i) {
        const double center = (i + 0.5) * scale;
        int lo = std::max(0, static_cast<int>(std::floor(center - support)));
        int hi = std::min(inSize, static_cast<int>(std::ceil(center + support)));
        hi = std::min(hi, lo + t.taps);
        double sum = 0;
        for (int x = lo; x < hi; ++x) {
            w[x - lo] = cubic((x + 0.5 - center) / filterScale);
            sum += w[x - lo];
        }
        if (sum == 0) {  // cannot happen for sane sizes; keep the nearest pixel
            lo = std::clamp(static_cast<int>(center), 0, inSize - 1);
            hi = lo + 1;
            w[0] = sum = 1;
        }
        // Integer weights that sum to exactly one, so flat areas stay exactly flat.
        std::int32_t* dst = &t.weight[static_cast<std::size_t>(i) * t.taps];
        std::int32_t total = 0;
        int biggest = 0;
        for (int k = 0; k < hi - lo; ++k) {
            dst[k] = static_cast<std::int32_t>(std::lround(w[k] / sum * kOne));
            total += dst[k];
            if (dst[k] > dst[biggest]) biggest = k;
        }
        dst[biggest] += kOne - total;
        t.first[i] = lo;
    }
    return t;
}

inline std::uint8_t clampByte(std::int32_t v) {
    v = (v + kHalf) >> kPrecision;
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int C>
void horizontal(const Bitmap& in, Bitmap& out, const Taps& t) {
    const int taps = t.taps;
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t* src = in.row(y);
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < out.width; ++x) {
            const std::int32_t* w = &t.weight[static_cast<std::size_t>(x) * taps];
            const std::uint8_t* s = src + static_cast<std::size_t>(t.first[x]) * C;
            const int n = std::min(taps, in.width - t.first[x]);
            std::int32_t acc[C] = {};
            for (int k = 0; k < n; ++k, s += C)
                for (int c = 0; c < C; ++c) acc[c] += w[k] * s[c];
            for (int c = 0; c < C; ++c) dst[x * C + c] = clampByte(acc[c]);
        }
    }
}

// One output row: the weighted sum of `n` source rows, byte by byte.
void verticalRow(const std::uint8_t* const* rows, const std::int32_t* w, int n, std::size_t bytes,
                 std::uint8_t* dst) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // 16 bytes at a time; two source rows per multiply-add (16-bit pixel x 16-bit weight
    // pairs summed into 32 bits), four 32-bit accumulators in registers.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kHalf);
    for (; i + 16 <= bytes; i += 16) {
        __m128i a0 = half, a1 = half, a2 = half, a3 = half;
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m128i wk = _mm_set1_epi32((w[k] & 0xFFFF) | (w[k + 1] << 16));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i));
            const __m128i pl = _mm_unpacklo_epi8(p, zero), ph = _mm_unpackhi_epi8(p, zero);
            const __m128i ql = _mm_unpacklo_epi8(q, zero), qh = _mm_unpackhi_epi8(q, zero);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(pl, ql), wk));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(pl, ql), wk));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(ph, qh), wk));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(ph, qh), wk));
        }
        if (k < n) {
            const __m128i wk = _mm_set1_epi32(w[k] & 0xFFFF);
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i pl = _mm_unpacklo_epi8(p, zero), ph = _mm_unpackhi_epi8(p, zero);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(pl, zero), wk));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(pl, zero), wk));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(ph, zero), wk));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(ph, zero), wk));
        }
        const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(a0, kPrecision), _mm_srai_epi32(a1, kPrecision));
        const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(a2, kPrecision), _mm_srai_epi32(a3, kPrecision));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < bytes; ++i) {
        std::int32_t acc = 0;
        for (int k = 0; k < n; ++k) acc += w[k] * rows[k][i];
        dst[i] = clampByte(acc);
    }
}

void vertical(const Bitmap& in, Bitmap& out, const Taps& t) {
    std::vector<const std::uint8_t*> rows(t.taps);
    for (int y = 0; y < out.height; ++y) {
        const int n = std::min(t.taps, in.height - t.first[y]);
        for (int k = 0; k < n; ++k) rows[k] = in.row(t.first[y] + k);
        verticalRow(rows.data(), &t.weight[static_cast<std::size_t>(y) * t.taps], n, in.stride(), out.row(y));
    }
}

bool anyTransparent(const Bitmap& b) {
    if (!b.hasAlpha()) return false;
    for (std::size_t i = 3; i < b.pixels.size(); i += 4)
        if (b.pixels[i] != 255) return true;
    return false;
}

void premultiply(Bitmap& b) {
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
        const unsigned a = b.pixels[i + 3];
        for (int c = 0; c < 3; ++c) b.pixels[i + c] = static_cast<std::uint8_t>((b.pixels[i + c] * a + 127) / 255);
    }
}

void unpremultiply(Bitmap& b) {
    for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
        const unsigned a = b.pixels[i + 3];
        for (int c = 0; c < 3; ++c)
            b.pixels[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (b.pixels[i + c] * 255u + a / 2) / a));
    }
}

void horizontalPass(const Bitmap& in, Bitmap& out) {
    const Taps t = makeTaps(in.width, out.width);
    if (in.channels == 4) horizontal<4>(in, out, t);
    else horizontal<3>(in, out, t);
}

std::optional<Bitmap> resampleStraight(const Bitmap& bitmap, int width, int height) {
    if (width == bitmap.width || height == bitmap.height) {
        Bitmap out = Bitmap::uninitialised(width, height, bitmap.channels, bitmap.scale);
        if (width != bitmap.width) horizontalPass(bitmap, out);
        else vertical(bitmap, out, makeTaps(bitmap.height, height));
        return out;
    }
    // The vertical pass runs over whole rows and vectorises; the horizontal one does not. So
    // the pass with more work goes where it is cheap: when shrinking, vertical first, on
    // the big picture; when enlarging, horizontal first, on the small one.
    const double inW = bitmap.width, inH = bitmap.height;
    const double verticalFirst = inW * height * std::max(1.0, inH / height) / 4 + double(width) * height * std::max(1.0, inW / width);
    const double horizontalFirst = double(width) * inH * std::max(1.0, inW / width) + double(width) * height * std::max(1.0, inH / height) / 4;
    Bitmap out = Bitmap::uninitialised(width, height, bitmap.channels, bitmap.scale);
    if (verticalFirst <= horizontalFirst) {
        Bitmap tall = Bitmap::uninitialised(bitmap.width, height, bitmap.channels, bitmap.scale);
        vertical(bitmap, tall, makeTaps(bitmap.height, height));
        horizontalPass(tall, out);
    } else {
        Bitmap wide = Bitmap::uninitialised(width, bitmap.height, bitmap.channels, bitmap.scale);
        horizontalPass(bitmap, wide);
        vertical(wide, out, makeTaps(bitmap.height, height));
    }
    return out;
}

}  // namespace

std::optional<Bitmap> resample(const Bitmap& bitmap, int width, int height) {
    if (bitmap.empty() || width < 1 || height < 1) return std::nullopt;
    if (std::int64_t{width} * height > kMaxDecodedPixels) return std::nullopt;
    if (width == bitmap.width && height == bitmap.height) return bitmap;
    if (!anyTransparent(bitmap)) return resampleStraight(bitmap, width, height);
    Bitmap weighted = bitmap;
    premultiply(weighted);
    auto out = resampleStraight(weighted, width, height);
    if (out) unpremultiply(*out);
    return out;
}

}  // namespace platform::graphics
