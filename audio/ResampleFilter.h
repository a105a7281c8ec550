#pragma once
// The lowpass filters of the sample-rate converter: the right wing of a
// Kaiser-windowed sinc, 256 coefficients per input sample, in 16 bits, with
// the differences between neighbouring coefficients for interpolation.
#include <cstdint>
#include <vector>

struct ResampleFilter {
    int nmult;                  // zero crossings spanned by the whole filter
    int nwing;                  // coefficients in the wing: 256 * (nmult - 1) / 2
    int gain;                   // output scale (LpScl) at volume 1
    double beta;                // Kaiser window parameter
    double cutoff;              // passband edge as a fraction of the input Nyquist frequency
    std::vector<int16_t> imp;   // imp[i] = h(i / 256), h(0) = 32767
    std::vector<int16_t> impD;  // impD[i] = imp[i + 1] - imp[i]; the last one falls to 0
};

// The filters are generated once, on first use, and never change.
const ResampleFilter& smallResampleFilter();  // 13 zero crossings, 1536 coefficients
const ResampleFilter& largeResampleFilter();  // 65 zero crossings, 8192 coefficients
