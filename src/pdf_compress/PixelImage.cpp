/*
 * Converts decoded pixels between channel layouts and resizes them with a separable filter. A
 * resize first works out, for each axis, which source samples feed each output sample and with
 * what weight; it then builds the output rows from top to bottom, mixing source rows already
 * resampled horizontally. The box and triangle entry points share this path and differ in the
 * filter and in how the target size is chosen. Inputs are left unchanged and results are new
 * images.
 */
#include "PixelImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

bool is_gray(const PixelImage& image) {
    return image.kind == PixelKind::Gray || image.kind == PixelKind::GrayAlpha;
}

// Grey is copied into all three channels, and alpha is dropped rather than blended onto a
// background.
PixelImage to_rgb(const PixelImage& image) {
    if (image.kind == PixelKind::RGB) return image;
    PixelImage out{image.width, image.height, PixelKind::RGB, {}};
    // The cast widens before the multiplication: 70000 x 70000 is 4.9 billion pixels, more than 32
    // bits hold.
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    out.pixels.resize(n * 3);
    const int ch = channels_of(image.kind);
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = out.pixels.data();
    for (std::size_t i = 0; i < n; ++i, src += ch, dst += 3) {
        if (is_gray(image)) {
            dst[0] = dst[1] = dst[2] = src[0];
        } else {
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
        }
    }
    return out;
}

// Grey input keeps its first channel unchanged. Colour is rounded to nearest, because 32768 adds
// one half before the shift: pure red gives (13933 * 255 + 32768) >> 16 = 54, and white gives 255
// with the sum still inside 32 bits.
PixelImage to_gray(const PixelImage& image) {
    PixelImage out{image.width, image.height, PixelKind::Gray, {}};
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    out.pixels.resize(n);
    const int ch = channels_of(image.kind);
    const std::uint8_t* src = image.pixels.data();
    if (is_gray(image)) {
        for (std::size_t i = 0; i < n; ++i) out.pixels[i] = src[i * ch];
        return out;
    }
    // 0.2126, 0.7152 and 0.0722 in 16-bit fixed point (they sum to 65536).
    for (std::size_t i = 0; i < n; ++i, src += ch)
        out.pixels[i] = static_cast<std::uint8_t>((13933u * src[0] + 46871u * src[1] + 4732u * src[2] + 32768u) >> 16);
    return out;
}

namespace {

// Separable resampling: for each output sample, a normalised list of weights
// over the source samples that its filter covers. Shrinking widens the filter
// by the scale factor, so every source pixel contributes.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    // The entries of output sample i start at i * stride; slots past count[i] are not read.
    std::vector<float> weights;  // count[i] entries for each output sample, packed
    int stride = 0;              // the largest count
};

// Both sizes must be at least 1. Each output centre is mapped back to source coordinates, and
// source samples are weighted by how far their own centres lie from it. For a box from 4 samples
// to 2, widen is 2, support 1 and stride 4; output 0 has its centre at 1.0, tries samples 0 to 2
// and gives them 1, 1 and 0, normalised to 0.5, 0.5 and 0.
Taps make_taps(std::uint32_t src, std::uint32_t dst, bool triangle) {
    const double scale = static_cast<double>(dst) / src;
    const double widen = std::max(1.0, 1.0 / scale);
    const double support = (triangle ? 1.0 : 0.5) * widen;
    Taps taps;
    taps.stride = static_cast<int>(std::ceil(support * 2)) + 2;
    taps.first.resize(dst);
    taps.count.resize(dst);
    taps.weights.assign(static_cast<std::size_t>(dst) * taps.stride, 0.0f);
    for (std::uint32_t i = 0; i < dst; ++i) {
        const double center = (i + 0.5) / scale;
        int lo = std::max(0, static_cast<int>(std::floor(center - support)));
        int hi = std::min(static_cast<int>(src) - 1, static_cast<int>(std::ceil(center + support)));
        float* w = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
        double total = 0;
        int n = 0;
        for (int j = lo; j <= hi && n < taps.stride; ++j, ++n) {
            double x = std::abs((j + 0.5 - center) / widen);
            double v = triangle ? std::max(0.0, 1.0 - x) : (x <= 0.5 ? 1.0 : 0.0);
            w[n] = static_cast<float>(v);
            total += v;
        }
        // Keeps the division below defined when no sample got a positive weight.
        if (total <= 0) {  // nearest source sample
            int nearest = std::clamp(static_cast<int>(center), 0, static_cast<int>(src) - 1);
            lo = nearest, n = 1, w[0] = 1.0f, total = 1.0;
        }
        // Weights that sum to 1 keep the brightness even at the borders, where part of the filter
        // falls outside the image.
        for (int k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / total);
        taps.first[i] = lo;
        taps.count[i] = n;
    }
    return taps;
}

PixelImage resample(const PixelImage& image, std::uint32_t w, std::uint32_t h, bool triangle) {
    if (w == image.width && h == image.height) return image;
    const int ch = channels_of(image.kind);
    const Taps horizontal = make_taps(image.width, w, triangle);
    const Taps vertical = make_taps(image.height, h, triangle);

    // Each output row needs a window of horizontally resampled source rows;
    // the windows move down monotonically, so a small ring of rows suffices
    // instead of a whole intermediate image.
    const std::size_t row_len = static_cast<std::size_t>(w) * ch;
    // An output row draws on at most stride consecutive source rows, so no two of them share a
    // slot.
    const int ring = vertical.stride + 1;
    std::vector<float> rows(static_cast<std::size_t>(ring) * row_len);
    std::vector<int> held(static_cast<std::size_t>(ring), -1);
    // Gives source row y at the output width, as unrounded floats, and computes it only when its
    // slot holds another row. With a ring of 5, row 7 goes into slot 2 and overwrites row 2, so a
    // returned pointer is good only until its slot is reused.
    auto horizontal_row = [&](int y) -> const float* {
        float* dst = rows.data() + static_cast<std::size_t>(y % ring) * row_len;
        if (held[static_cast<std::size_t>(y % ring)] == y) return dst;
        held[static_cast<std::size_t>(y % ring)] = y;
        const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width * ch;
        for (std::uint32_t x = 0; x < w; ++x) {
            const float* wt = &horizontal.weights[static_cast<std::size_t>(x) * horizontal.stride];
            const std::uint8_t* s = src + static_cast<std::size_t>(horizontal.first[x]) * ch;
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < horizontal.count[x]; ++k, s += ch)
                for (int c = 0; c < ch; ++c) acc[c] += wt[k] * s[c];
            for (int c = 0; c < ch; ++c) dst[static_cast<std::size_t>(x) * ch + c] = acc[c];
        }
        return dst;
    };

    PixelImage out{w, h, image.kind, {}};
    out.pixels.resize(static_cast<std::size_t>(w) * h * ch);
    std::vector<float> acc(row_len);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* wt = &vertical.weights[static_cast<std::size_t>(y) * vertical.stride];
        for (int k = 0; k < vertical.count[y]; ++k) {
            const float* src = horizontal_row(vertical.first[y] + k);
            const float weight = wt[k];
            for (std::size_t i = 0; i < row_len; ++i) acc[i] += weight * src[i];
        }
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * row_len;
        // Rounding happens once, here, after both passes. The clamp catches float sums that stray
        // slightly past 0 or 255, which the cast could not represent.
        for (std::size_t i = 0; i < row_len; ++i)
            dst[i] = static_cast<std::uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
    }
    return out;
}

// At least 1, so that a very thin image keeps a row or column: 4000 x 10 fitted into 100 x 100 has
// ratio 0.025 and becomes 100 x 1, not 100 x 0.
std::uint32_t scaled(std::uint32_t size, double ratio) {
    double v = std::round(static_cast<double>(size) * ratio);
    return static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
}

}  // namespace

// The smaller of the two ratios is used, so neither side outgrows the box.
PixelImage thumbnail(const PixelImage& image, std::uint32_t box_w, std::uint32_t box_h) {
    double ratio = std::min(static_cast<double>(box_w) / image.width, static_cast<double>(box_h) / image.height);
    return resample(image, scaled(image.width, ratio), scaled(image.height, ratio), false);
}

PixelImage resize_triangle(const PixelImage& image, std::uint32_t new_w, std::uint32_t new_h) {
    return resample(image, new_w, new_h, true);
}

// Computed in 64 bits so that large sides cannot wrap; 1000 x 1000 with 3 channels gives 64 * 4 *
// 4048 = 1036288 bytes.
std::uint64_t resample_memory(std::uint32_t width, std::uint32_t height, int channels) {
    return 64ull * (channels + 1) * (std::uint64_t{width} + height + 2048);
}

}  // namespace quorvel
