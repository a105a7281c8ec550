#pragma once
// The in-memory PCM signal that the in-process decoders fill: interleaved
// signed 16-bit samples with their rate and channel count.
#include <cstdint>
#include <string>

// Failures of the signal code.
class TenvorkError {
public:
    explicit TenvorkError(std::string text, int code = -1) : text(std::move(text)), code(code) {}
    std::string text;
    int32_t code;
};

// The sample store.
class TimeData {
public:
    TimeData() = default;
    // Takes ownership of a new[] array of frames * channels samples.
    TimeData(int frames, void* samples, int channels, int rate);
    ~TimeData();
    TimeData(const TimeData&) = delete;
    TimeData& operator=(const TimeData&) = delete;

    short* samples = nullptr;
    int32_t totalSamples = 0;  // frames * channels
    int32_t frames = 0;        // samples per channel
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

class SignalObj {
public:
    SignalObj() = default;
    SignalObj(const SignalObj&) = delete;
    SignalObj& operator=(const SignalObj&) = delete;

    // Replaces the samples by a new zeroed array of `samples` samples over
    // all channels (2 when stereo, else 1) at the rate; throws when the
    // memory cannot be had or the values make no signal.
    void CreateBuffer(long samples, long rate, bool stereo);
    // Keeps the frames from startMillis on, lengthMillis long (all
    // channels); throws "Signal is corrupt" when no frame would remain.
    void CutSignal(double startMillis, double lengthMillis);

    TimeData data;
    bool stereo = false;
    double durationMillis = 0;
};

// The target of a format's decoding: one song's signal.
class SongObj {
public:
    SignalObj signal;
};
