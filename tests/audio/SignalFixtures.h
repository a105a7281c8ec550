#pragma once
// Test signals and the figures that judge a conversion.
#include <cmath>
#include <numbers>
#include <vector>

namespace signaltest {

// `count` samples of a sine of `hz` at `rate`, rounded to 16 bits.
inline std::vector<short> sine(int count, double hz, double rate, double amplitude, double phase = 0) {
    std::vector<short> s((size_t)count);
    for (int i = 0; i < count; ++i)
        s[(size_t)i] = (short)std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate + phase));
    return s;
}

// Signal-to-noise ratio in decibels of `got` against `want` over [from, to).
template <typename A, typename B>
double snrDb(const A& got, const B& want, size_t from, size_t to) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
        double e = (double)got[i] - (double)want[i];
        signal += (double)want[i] * want[i];
        noise += e * e;
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

// Frequency of a signal from its rising zero crossings, placed between
// samples by linear interpolation, over [from, to).
inline double frequencyHz(const std::vector<short>& s, double rate, size_t from, size_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double at = (double)(i - 1) + (double)-s[i - 1] / ((double)s[i] - s[i - 1]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0;
}

}  // namespace signaltest
