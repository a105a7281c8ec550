#pragma once
// Sample-rate conversion of 16-bit PCM by a fixed factor (new rate / old
// rate): bandlimited interpolation through a windowed-sinc lowpass filter
// evaluated at fractional positions of the input, or plain linear
// interpolation. Each converter keeps its own state, so any number of them
// may run at the same time.
#include <cstdint>
#include <vector>

struct ResampleFilter;

class aflibConverter {
public:
    // highQuality picks the large filter over the small one; linearInterpolation
    // uses no filter at all; filterInterpolation interpolates between
    // neighbouring filter coefficients.
    aflibConverter(bool highQuality, bool linearInterpolation, bool filterInterpolation);
    ~aflibConverter();
    aflibConverter(const aflibConverter&) = delete;
    aflibConverter& operator=(const aflibConverter&) = delete;

    // Prepares a conversion by `factor` of `channels` channels; volume scales
    // the filtered output (linear interpolation does not scale). Throws
    // TenvorkError for a factor or channel count that makes no conversion.
    void initialize(double factor, int channels, double volume = 1.0);
    void deleteMemory();

    // Converts planar input (channel j at in + j * inCount) into planar output
    // (channel j at out + j * outCount) and returns the samples made per
    // channel, at most outCount; inCount becomes the number of input samples
    // consumed. Each call converts its input through to the last sample,
    // counting what follows it as silence; the filter's history carries over
    // to the next call. Output beyond outCount is dropped.
    int resample(int& inCount, int outCount, short* in, short* out);

private:
    // Frame work shared by both methods: refill, convert block by block,
    // keep the history.
    int convert(int& inCount, int outCount, const short* in, short* out, int xoff, bool linear, int lpScl);
    // Reads the caller's next samples of every channel after the history;
    // true when the caller's input is used up.
    bool readData(int inCount, const short* in);
    // One block of one channel, into `y`; returns the samples made.
    int srcLinear(const short* x, short* y, uint32_t time, uint32_t endTime) const;
    int srcUp(const short* x, short* y, uint32_t time, uint32_t endTime, int lpScl) const;
    int srcUD(const short* x, short* y, uint32_t time, uint32_t endTime, int lpScl) const;
    int64_t filterUp(const short* xp, int phase, int inc) const;
    int64_t filterUD(const short* xp, int phase, int inc, int dhb) const;
    uint32_t timeStep() const;

    bool interpFilt;
    bool largeFilter;
    bool linearInterp;
    std::vector<std::vector<short>> X;  // per channel: history + block + look-ahead
    std::vector<std::vector<short>> Y;  // per channel: one block of output
    uint32_t Time = 0;                  // next output's position in X, 15 fraction bits
    double factor = 1.0;
    int nChans = 0;
    bool initial = true;
    double vol = 1.0;
    // Position in the caller's input during a call, and the end of the real
    // samples in X (what follows is silence).
    int inputPosition = 0;
    int fill = 0;
    const ResampleFilter* filter;
};
