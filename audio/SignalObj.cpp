/*
 * Allocates, copies, cuts and shares the sample arrays of a signal. New arrays come from
 * newSamples and are installed by adopt, which keeps the pointer, owner and counts in step but
 * leaves the sample rate to its caller. A view shares its parent's array through the shared owner,
 * while copies and cuts get arrays of their own.
 */
#include "audio/SignalObj.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/SoundFile.h"

TimeData::TimeData(int f, void* s, int c, int rate)
    : samples(static_cast<short*>(s)),
      totalSamples(f * c),
      frames(f),
      sampleRate(rate),
      channels(c),
      store(static_cast<short*>(s)) {}

void TimeData::adopt(std::unique_ptr<short[]> array, long f, int c) {
    // The raw pointer is taken before the move empties `array`. Replacing the owner frees the old
    // samples unless a view still holds them.
    samples = array.get();
    store = std::move(array);
    frames = (int32_t)f;
    channels = c;
    totalSamples = (int32_t)(f * c);
}

std::unique_ptr<short[]> SignalObj::newSamples(long total) {
    if (total < 0 || total > INT32_MAX) throw TenvorkError("SignalObj::CreateBuffer: Failed to acquire memory\n");
    // A total of 0 still allocates one element, so the result is never null; the trailing
    // parentheses zero the samples.
    std::unique_ptr<short[]> array(new (std::nothrow) short[total > 0 ? total : 1]());
    if (!array) throw TenvorkError("SignalObj::CreateBuffer: Failed to acquire memory\n");
    return array;
}

SignalObj::~SignalObj() = default;

SignalObj::SignalObj(const SignalObj& other) { *this = other; }

SignalObj& SignalObj::operator=(const SignalObj& other) {
    if (this == &other) return *this;
    // The copy is made before anything is changed, so a failed allocation leaves this signal as it
    // was. Views made earlier on it keep the old array.
    std::unique_ptr<short[]> copy = newSamples(other.data.totalSamples);
    if (other.data.totalSamples > 0)
        std::memcpy(copy.get(), other.data.samples, (size_t)other.data.totalSamples * sizeof(short));
    data.adopt(std::move(copy), other.data.frames, other.data.channels);
    data.sampleRate = other.data.sampleRate;
    copyFields(other);
    return *this;
}

void SignalObj::copyFields(const SignalObj& other) {
    stereo = other.stereo;
    durationMillis = other.durationMillis;
    meanLMinusR = other.meanLMinusR;
    normalizeFactor = other.normalizeFactor;
    longSilence = other.longSilence;
    dcOffset = other.dcOffset;
    correlation = other.correlation;
    measured = other.measured;
    balanceDb = other.balanceDb;
    start = other.start;
    end = other.end;
}

void SignalObj::CreateBuffer(long samples, long rate, bool isStereo) {
    // Dropping the old array first avoids holding two large buffers at once, but a throw below
    // leaves the signal empty.
    data.adopt(nullptr, 0, data.channels);
    int channels = isStereo ? 2 : 1;
    if (samples < 0 || rate <= 0 || rate > INT32_MAX || samples / channels > INT32_MAX / channels)
        throw TenvorkError("SignalObj::CreateBuffer: Failed to acquire memory\n");
    // An odd stereo count loses its last sample: 5 samples make 2 frames, stored as 4 samples.
    long frames = samples / channels;
    data.adopt(newSamples(frames * channels), frames, channels);
    data.sampleRate = (int32_t)rate;
    stereo = isStereo;
    durationMillis = (double)frames * 1000.0 / (double)rate;
}

void SignalObj::CutSignal(double startMillis, double lengthMillis) {
    // At 44100 Hz a start of 500 ms and a length of 1000 ms give first = 22050 and last = 66150.
    long first = (long)std::trunc(data.sampleRate * startMillis / 1000.0);
    long last = (long)std::trunc(first + data.sampleRate * lengthMillis / 1000.0);
    long frames = last - first;
    if (frames <= 0) {
        data.frames = (int32_t)frames;
        throw TenvorkError("Signal is corrupt");
    }
    // A cut reaching past the signal keeps what there is; a start outside
    // the signal leaves nothing to keep.
    if (first < 0 || first >= data.frames) throw TenvorkError("Signal is corrupt");
    if (last > data.frames) last = data.frames;
    frames = last - first;
    std::unique_ptr<short[]> array = newSamples(frames * data.channels);
    // The copy must precede adopt, which may free the array being read.
    std::memcpy(array.get(), data.samples + first * data.channels, (size_t)(frames * data.channels) * sizeof(short));
    data.adopt(std::move(array), frames, data.channels);
}

SignalObj* SignalObj::GetSubSignal(double startMillis, double lengthMillis) {
    const double rate = data.sampleRate;
    double firstFrame = std::trunc(startMillis * rate / 1000.0);
    // The range is checked as a double, before the conversion to long, and the negated test also
    // rejects NaN.
    if (!(firstFrame >= 0 && firstFrame < data.frames)) throw TenvorkError("Signal is corrupt");
    long first = (long)firstFrame;
    // Shortened to the end of the samples there are.
    double count = std::min(std::trunc(rate * lengthMillis / 1000.0), (double)(data.frames - first));
    if (!(count > 0)) throw TenvorkError("Signal is corrupt");
    auto view = std::make_unique<SignalObj>();
    view->copyFields(*this);
    // Steps that write in place, such as Normalize, therefore change the samples seen by both view
    // and parent.
    view->data.store = data.store;
    view->data.samples = data.samples + first * data.channels;
    view->data.frames = (int32_t)count;
    view->data.channels = data.channels;
    view->data.totalSamples = (int32_t)count * data.channels;
    view->data.sampleRate = data.sampleRate;
    // For one second at 8000 Hz, a start of 750 ms and a length of 500 ms give 2000 frames, so 250
    // ms.
    view->durationMillis = count * 1000.0 / rate;
    // The vector holds pointers, so its growth does not move the views already handed out.
    subSignals.push_back(std::move(view));
    return subSignals.back().get();
}

std::unique_ptr<SignalObj> SignalObj::DeepCopy() const { return std::make_unique<SignalObj>(*this); }

void SignalObj::WriteToFile(std::string path, SoundFile& file) const {
    // WriteOpen takes a mutable char*, which the by-value path can supply.
    if (!file.WriteOpen(path.data(), (unsigned long)data.sampleRate, data.channels))
        throw TenvorkError("Failed to open wave file");
    for (int32_t i = 0; i < data.totalSamples; ++i) file.Write(data.samples[i]);
    file.Close();
}
