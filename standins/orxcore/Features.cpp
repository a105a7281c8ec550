#include "standins/orxcore/Features.h"

#include <algorithm>
#include <cmath>

#include "standins/orxcore/Decode.h"

namespace orxcore {

namespace {

// Seven values in [0, 1] of a stretch of samples: its loudness, its
// zero-crossing rate, and the share of its energy that survives one to five
// differencing steps (each step weighs higher frequencies more).
void stretchFeatures(const float* x, size_t n, double out[7]) {
    std::fill(out, out + 7, 0.0);
    if (n < 8) return;
    double energy = 0;
    size_t crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        energy += double(x[i]) * x[i];
        if (i > 0 && ((x[i - 1] < 0) != (x[i] < 0))) ++crossings;
    }
    out[0] = std::min(1.0, std::sqrt(energy / n));
    out[1] = std::min(1.0, 4.0 * crossings / n);
    if (energy <= 0) return;
    std::vector<double> d(x, x + n);
    double scale = 1;
    for (int order = 1; order <= 5; ++order) {
        for (size_t i = d.size() - 1; i > 0; --i) d[i] -= d[i - 1];
        d[0] = 0;
        scale *= 4;
        double e = 0;
        for (double v : d) e += v * v;
        out[1 + order] = std::min(1.0, e / (energy * scale));
    }
}

// Dominant frequency of a stretch from its zero crossings, as a byte.
uint8_t pitchByte(const float* x, size_t n) {
    if (n < 2) return 0;
    size_t crossings = 0;
    for (size_t i = 1; i < n; ++i)
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    const double hz = crossings * 0.5 * kAnalysisRate / n;
    return static_cast<uint8_t>(std::min(255.0, hz / 8.0));
}

}  // namespace

FingerprintValues fingerprintOf(const std::vector<float>& samples) {
    FingerprintValues fp;
    const size_t n = samples.size();
    for (int s = 0; s < 40; ++s) {
        const size_t begin = n * s / 40, end = n * (s + 1) / 40;
        double f[7];
        stretchFeatures(samples.data() + begin, end - begin, f);
        for (int b = 0; b < 7; ++b) fp.bands[b][s] = static_cast<int16_t>(f[b] * 32767);
    }
    for (int q = 0; q < 4; ++q) {
        const size_t begin = n * q / 4, end = n * (q + 1) / 4;
        fp.pitches[q] = pitchByte(samples.data() + begin, end - begin);
    }
    std::sort(fp.pitches, fp.pitches + 4, [](uint8_t a, uint8_t b) { return a > b; });
    return fp;
}

void analysisOf(const std::vector<float>& samples, int16_t values[35]) {
    const size_t n = samples.size();
    double f[35] = {};
    // Means and spreads of the seven features over forty stretches.
    double sum[7] = {}, squares[7] = {};
    for (int s = 0; s < 40; ++s) {
        const size_t begin = n * s / 40, end = n * (s + 1) / 40;
        double v[7];
        stretchFeatures(samples.data() + begin, end - begin, v);
        for (int b = 0; b < 7; ++b) {
            sum[b] += v[b];
            squares[b] += v[b] * v[b];
        }
    }
    for (int b = 0; b < 7; ++b) {
        const double mean = sum[b] / 40;
        f[b] = mean;
        f[7 + b] = std::sqrt(std::max(0.0, squares[b] / 40 - mean * mean));
    }
    // The seven features of each third of the song.
    for (int t = 0; t < 3; ++t) {
        const size_t begin = n * t / 3, end = n * (t + 1) / 3;
        stretchFeatures(samples.data() + begin, end - begin, f + 14 + 7 * t);
    }
    for (int i = 0; i < 35; ++i) values[i] = static_cast<int16_t>(std::lround(f[i] * 20000.0 - 10000.0));
}

void validationOf(const std::vector<float>& samples, int sourceRate, int64_t& first, int64_t& second) {
    first = static_cast<int64_t>(samples.size() / kAnalysisRate);
    second = sourceRate;
}

}  // namespace orxcore
