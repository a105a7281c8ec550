#include "audio/ResampleFilter.h"

#include <cmath>
#include <numbers>

namespace {

// How the table is made. The converter scales a filtered sample by
//   y = gain * (sum(imp * x) / 2^14 / 2^2) / 2^13,
// so unity gain at DC needs sum(imp at whole-sample steps) = 2^29 / gain.
// With the wing's peak at 32767 the sum of an ideal lowpass of cutoff fc
// (fraction of Nyquist) sampled at whole samples is 32767 / fc, so the
// cutoff that gives unity gain is fc = 32767 * gain / 2^29: 0.900 for the
// large filter, 0.801 for the small one. The sinc of that cutoff is shaped
// by a Kaiser window over the wing, with beta chosen for the filter's length
// (a longer filter affords the steeper, deeper window).
ResampleFilter makeFilter(int nmult, int gain, double beta) {
    constexpr int perCrossing = 256;
    ResampleFilter f;
    f.nmult = nmult;
    f.nwing = perCrossing * (nmult - 1) / 2;
    f.gain = gain;
    f.beta = beta;
    f.cutoff = 32767.0 * gain / double(1 << 29);
    f.imp.resize((size_t)f.nwing);
    f.impD.resize((size_t)f.nwing);
    const double i0Beta = std::cyl_bessel_i(0.0, beta);
    for (int i = 0; i < f.nwing; ++i) {
        double t = double(i) / perCrossing;  // in input samples
        double x = std::numbers::pi * f.cutoff * t;
        double sinc = i == 0 ? 1.0 : std::sin(x) / x;
        double r = double(i) / f.nwing;
        double window = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / i0Beta;
        f.imp[(size_t)i] = (int16_t)std::lround(32767.0 * sinc * window);
    }
    for (int i = 0; i + 1 < f.nwing; ++i) f.impD[(size_t)i] = (int16_t)(f.imp[(size_t)i + 1] - f.imp[(size_t)i]);
    f.impD[(size_t)f.nwing - 1] = (int16_t)-f.imp[(size_t)f.nwing - 1];
    return f;
}

}  // namespace

const ResampleFilter& smallResampleFilter() {
    static const ResampleFilter filter = makeFilter(13, 13128, 5.0);
    return filter;
}

const ResampleFilter& largeResampleFilter() {
    static const ResampleFilter filter = makeFilter(65, 14746, 8.0);
    return filter;
}
