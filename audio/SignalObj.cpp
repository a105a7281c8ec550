#include "audio/SignalObj.h"

#include <cmath>
#include <cstring>
#include <new>

TimeData::TimeData(int f, void* s, int c, int rate)
    : samples(static_cast<short*>(s)), totalSamples(f * c), frames(f), sampleRate(rate), channels(c) {}

TimeData::~TimeData() { delete[] samples; }

void SignalObj::CreateBuffer(long samples, long rate, bool isStereo) {
    delete[] data.samples;
    data.samples = nullptr;
    data.totalSamples = data.frames = 0;
    int channels = isStereo ? 2 : 1;
    if (samples < 0 || rate <= 0 || samples / channels > INT32_MAX / channels)
        throw TenvorkError("SignalObj::CreateBuffer: Failed to acquire memory\n");
    long frames = samples / channels;
    long total = frames * channels;
    short* array = new (std::nothrow) short[total > 0 ? total : 1]();
    if (array == nullptr) throw TenvorkError("SignalObj::CreateBuffer: Failed to acquire memory\n");
    data.samples = array;
    data.channels = channels;
    data.frames = (int32_t)frames;
    data.totalSamples = (int32_t)total;
    data.sampleRate = (int32_t)rate;
    stereo = isStereo;
    durationMillis = (double)frames * 1000.0 / (double)rate;
}

void SignalObj::CutSignal(double startMillis, double lengthMillis) {
    long start = (long)std::trunc(data.sampleRate * startMillis / 1000.0);
    long end = (long)std::trunc(start + data.sampleRate * lengthMillis / 1000.0);
    long frames = end - start;
    if (frames <= 0) {
        data.frames = (int32_t)frames;
        throw TenvorkError("Signal is corrupt");
    }
    // A cut reaching past the signal keeps what there is; a start outside
    // the signal leaves nothing to keep.
    if (start < 0 || start >= data.frames) throw TenvorkError("Signal is corrupt");
    if (end > data.frames) end = data.frames;
    frames = end - start;
    long total = frames * data.channels;
    short* array = new (std::nothrow) short[total];
    if (array == nullptr) throw TenvorkError("SignalObj::CreateBuffer: Failed to acquire memory\n");
    std::memcpy(array, data.samples + start * data.channels, (size_t)total * sizeof(short));
    delete[] data.samples;
    data.samples = array;
    data.frames = (int32_t)frames;
    data.totalSamples = (int32_t)total;
}
