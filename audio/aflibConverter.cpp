#include "audio/aflibConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/ResampleFilter.h"
#include "audio/SignalObj.h"

namespace {

// Fixed-point layout of the time register and of the filter positions.
constexpr int Na = 7;                       // fraction bits interpolating between coefficients
constexpr int Np = 15;                      // fraction bits of a position in the input
constexpr uint32_t Pmask = (1u << Np) - 1;  // the fraction of a position
constexpr int Amask = (1 << Na) - 1;        // the interpolation fraction of a table position
constexpr int Npc = 256;                    // coefficients per input sample (zero crossing)
constexpr int Nhxn = 14;                    // a coefficient times a sample loses these bits
constexpr int Nhg = 2;                      // the summed filter output loses these
constexpr int NLpScl = 13;                  // the gain's fraction bits

constexpr int IBUFFSIZE = 4096;  // input samples per block, history included
constexpr int InputArraySize = IBUFFSIZE + 256;

short clip16(int64_t v) { return (short)std::clamp<int64_t>(v, -32768, 32767); }

// Rounds the product of a coefficient and a sample at the bit that the
// shift drops.
int32_t tap(int32_t coefficient, short sample) {
    int32_t t = coefficient * sample;
    t += 1 << (Nhxn - 1);
    return t >> Nhxn;
}

}  // namespace

aflibConverter::aflibConverter(bool highQuality, bool linearInterpolation, bool filterInterpolation)
    : interpFilt(filterInterpolation),
      largeFilter(highQuality),
      linearInterp(linearInterpolation),
      filter(highQuality ? &largeResampleFilter() : &smallResampleFilter()) {}

aflibConverter::~aflibConverter() = default;

void aflibConverter::deleteMemory() {
    X.clear();
    X.shrink_to_fit();
    Y.clear();
    Y.shrink_to_fit();
}

void aflibConverter::initialize(double newFactor, int channels, double volume) {
    deleteMemory();
    // The time step must advance, and fit the 32-bit register.
    if (!std::isfinite(newFactor) || newFactor <= 0 || 32768.0 / newFactor + 0.5 >= 4294967296.0 ||
        32768.0 / newFactor + 0.5 < 1.0)
        throw TenvorkError("Conversion factor is invalid");
    if (channels < 1) throw TenvorkError("Channel count is invalid");
    if (!std::isfinite(volume)) throw TenvorkError("Volume is invalid");
    factor = newFactor;
    nChans = channels;
    vol = volume;
    initial = true;
    X.assign((size_t)channels, std::vector<short>(InputArraySize, 0));
    Y.assign((size_t)channels, std::vector<short>((size_t)std::trunc(factor * IBUFFSIZE)));
}

uint32_t aflibConverter::timeStep() const { return (uint32_t)std::trunc(32768.0 / factor + 0.5); }

int aflibConverter::resample(int& inCount, int outCount, short* in, short* out) {
    if (X.empty()) throw TenvorkError("Converter is not initialized");
    if (inCount < 0 || outCount < 0) throw TenvorkError("Sample count is invalid");
    double xoff;
    int lpScl = 0;
    if (linearInterp) {
        // Linear interpolation needs no history, only room for the time
        // register to run past a block's end by one step.
        xoff = std::max(10.0, std::trunc(1.0 / factor) + 2);
    } else {
        xoff = std::trunc(((filter->nmult + 1) / 2) * std::max(1.0, 1.0 / factor) + 10);
        lpScl = (int)std::trunc(filter->gain * vol);
    }
    // Some samples of every block must remain after the history on both sides.
    if (2 * xoff >= IBUFFSIZE) throw TenvorkError("IBUFFSIZE (or factor) is too small");
    int made = convert(inCount, outCount, in, out, (int)xoff, linearInterp, lpScl);
    initial = false;
    return made;
}

bool aflibConverter::readData(int inCount, const short* in) {
    int n = std::min(IBUFFSIZE - fill, inCount - inputPosition);
    for (int c = 0; c < nChans; ++c) {
        short* x = X[(size_t)c].data();
        if (n > 0) std::memcpy(x + fill, in + (size_t)c * inCount + inputPosition, (size_t)n * sizeof(short));
        std::fill(x + fill + n, x + InputArraySize, (short)0);
    }
    inputPosition += n;
    fill += n;
    return inputPosition >= inCount;
}

int aflibConverter::convert(int& inCount, int outCount, const short* in, short* out, int xoff, bool linear, int lpScl) {
    if (initial) {
        Time = (uint32_t)xoff << Np;
        fill = xoff;  // the history before the first sample is silence
    }
    inputPosition = 0;
    const uint32_t dt = timeStep();
    const int blockMax = IBUFFSIZE - 2 * xoff;
    int produced = 0;
    while (produced < outCount) {
        bool last = readData(inCount, in);
        // Until the input ends a block keeps xoff samples of look-ahead; the
        // last one runs to the last real sample.
        int nx = last ? std::min(blockMax, fill - xoff) : blockMax;
        if (nx <= 0) break;
        uint32_t endTime = (uint32_t)(xoff + nx) << Np;
        int nout = 0;
        for (int c = 0; c < nChans; ++c) {
            const short* x = X[(size_t)c].data();
            short* y = Y[(size_t)c].data();
            if (linear)
                nout = srcLinear(x, y, Time, endTime);
            else if (factor >= 1)
                nout = srcUp(x, y, Time, endTime, lpScl);
            else
                nout = srcUD(x, y, Time, endTime, lpScl);
        }
        // Move the converter back by the block, and by whole samples the
        // time register ran past it.
        Time += (uint32_t)nout * dt;
        Time -= (uint32_t)nx << Np;
        int creep = (int)(Time >> Np) - xoff;
        Time -= (uint32_t)creep << Np;
        int shift = nx + creep;
        for (int c = 0; c < nChans; ++c) {
            short* x = X[(size_t)c].data();
            std::memmove(x, x + shift, (size_t)(fill - shift) * sizeof(short));
        }
        fill -= shift;
        int take = std::min(nout, outCount - produced);
        for (int c = 0; c < nChans; ++c)
            std::memcpy(out + (size_t)c * outCount + produced, Y[(size_t)c].data(), (size_t)take * sizeof(short));
        produced += take;
    }
    inCount = inputPosition;
    return produced;
}

int aflibConverter::srcLinear(const short* x, short* y, uint32_t time, uint32_t endTime) const {
    const uint32_t dt = timeStep();
    const int ysize = (int)Y[0].size();
    int n = 0;
    for (; time < endTime; time += dt) {
        if (n >= ysize) throw TenvorkError("Output array overflow");
        const short* xp = x + (time >> Np);
        int32_t f = (int32_t)(time & Pmask);
        int32_t v = xp[0] * ((1 << Np) - f) + xp[1] * f;
        y[n++] = clip16(((int64_t)v + (1 << (Np - 1))) >> Np);
    }
    return n;
}

int64_t aflibConverter::filterUp(const short* xp, int phase, int inc) const {
    const int16_t* imp = filter->imp.data();
    const int16_t* impD = filter->impD.data();
    const int nwing = filter->nwing;
    int64_t v = 0;
    // One input sample is Npc coefficients, 1 << Np in table positions.
    for (int pos = phase; (pos >> Na) < nwing; pos += Npc << Na, xp += inc) {
        int idx = pos >> Na;
        int32_t t = imp[idx];
        if (interpFilt) t += (impD[idx] * (pos & Amask)) >> Na;
        v += tap(t, *xp);
    }
    return v;
}

int64_t aflibConverter::filterUD(const short* xp, int phase, int inc, int dhb) const {
    const int16_t* imp = filter->imp.data();
    const int16_t* impD = filter->impD.data();
    const int nwing = filter->nwing;
    int64_t v = 0;
    // The filter is stretched over 1 / factor input samples: each sample
    // moves dhb table positions.
    for (int64_t ho = ((int64_t)phase * dhb) >> Np; (ho >> Na) < nwing; ho += dhb, xp += inc) {
        int idx = (int)(ho >> Na);
        int32_t t = imp[idx];
        if (interpFilt) t += (impD[idx] * (int32_t)(ho & Amask)) >> Na;
        v += tap(t, *xp);
    }
    return v;
}

int aflibConverter::srcUp(const short* x, short* y, uint32_t time, uint32_t endTime, int lpScl) const {
    const uint32_t dt = timeStep();
    const int ysize = (int)Y[0].size();
    int n = 0;
    for (; time < endTime; time += dt) {
        if (n >= ysize) throw TenvorkError("Output array overflow");
        const short* xp = x + (time >> Np);
        int f = (int)(time & Pmask);
        // Left wing over x[n], x[n-1], ...; right wing over x[n+1], ... at
        // the complementary fraction.
        int64_t v = filterUp(xp, f, -1) + filterUp(xp + 1, (1 << Np) - f, 1);
        v >>= Nhg;
        v *= lpScl;
        y[n++] = clip16((v + (1 << (NLpScl - 1))) >> NLpScl);
    }
    return n;
}

int aflibConverter::srcUD(const short* x, short* y, uint32_t time, uint32_t endTime, int lpScl) const {
    const uint32_t dt = timeStep();
    const int ysize = (int)Y[0].size();
    const int dhb = (int)std::trunc(std::min((double)Npc, factor * Npc) * (1 << Na) + 0.5);
    const int64_t scale = (int64_t)std::trunc(lpScl * factor + 0.5);
    int n = 0;
    for (; time < endTime; time += dt) {
        if (n >= ysize) throw TenvorkError("Output array overflow");
        const short* xp = x + (time >> Np);
        int f = (int)(time & Pmask);
        int64_t v = filterUD(xp, f, -1, dhb) + filterUD(xp + 1, (1 << Np) - f, 1, dhb);
        v >>= Nhg;
        v *= scale;
        y[n++] = clip16((v + (1 << (NLpScl - 1))) >> NLpScl);
    }
    return n;
}
