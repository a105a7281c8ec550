#pragma once
// The in-memory PCM signal that the in-process decoders fill: interleaved
// signed 16-bit samples with their rate and channel count, the steps that
// turn a decoded song into a clean mono signal at a given rate, and a few
// measurements of the stereo image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SoundFile;

// Failures of the signal code.
class TenvorkError {
public:
    explicit TenvorkError(std::string text, int code = -1) : text(std::move(text)), code(code) {}
    std::string text;
    int32_t code;
};

// The sample store. The array is shared with the views made on it
// (SignalObj::GetSubSignal), so it lives as long as the last of them.
class TimeData {
public:
    TimeData() = default;
    // Takes ownership of a new[] array of frames * channels samples.
    TimeData(int frames, void* samples, int channels, int rate);
    TimeData(const TimeData&) = delete;
    TimeData& operator=(const TimeData&) = delete;

    // Makes `array` (at least frames * channels samples) the store.
    void adopt(std::unique_ptr<short[]> array, long frames, int channels);

    short* samples = nullptr;
    int32_t totalSamples = 0;  // frames * channels
    int32_t frames = 0;        // samples per channel
    int32_t sampleRate = 0;
    int32_t channels = 0;
    std::shared_ptr<short[]> store;  // owns the array `samples` points into
};

class SignalObj {
public:
    SignalObj() = default;
    ~SignalObj();
    // Copies take their own copy of the samples; the sub-signals stay with
    // the signal that made them.
    SignalObj(const SignalObj& other);
    SignalObj& operator=(const SignalObj& other);

    // Replaces the samples by a new zeroed array of `samples` samples over
    // all channels (2 when stereo, else 1) at the rate; throws when the
    // memory cannot be had or the values make no signal.
    void CreateBuffer(long samples, long rate, bool stereo);
    // Keeps the frames from startMillis on, lengthMillis long (all
    // channels); throws "Signal is corrupt" when no frame would remain.
    void CutSignal(double startMillis, double lengthMillis);
    // A view on part of this signal, sharing its samples: the view belongs
    // to this signal and lives as long as it does. The length is shortened
    // to the end of the signal; a start outside the signal, or nothing left
    // to view, throws "Signal is corrupt".
    SignalObj* GetSubSignal(double startMillis, double lengthMillis);
    // A copy with its own samples and no sub-signals.
    std::unique_ptr<SignalObj> DeepCopy() const;
    // Writes every sample to a file opened for writing at the signal's rate
    // and channels; throws "Failed to open wave file" when it cannot be.
    void WriteToFile(std::string path, SoundFile& file) const;

    // Stereo to mono (nothing for a mono signal): the mean of the channels,
    // half their difference, or their difference (clipped to 16 bits).
    void LPlusR();
    void CorrectLMinusR();
    void LMinusR();
    // Correlation and level balance of the two channels.
    void DoProductionQuality();
    // Scales the samples so the peak is at full scale; returns the mean
    // left-right difference scaled alike.
    int Normalize();
    // The steps below work on mono signals; a stereo one is left as it is.
    void RemoveDCOffset();
    void RemoveSilence(double startThreshold, double endThreshold);
    void ConvertSampleRate(long rate);
    // Milliseconds to the first and last frame louder than the threshold.
    double GetStartTime(short threshold) const;
    double GetEndTime(short threshold) const;
    // Silence, DC offset, rate and level: the signal made ready for
    // analysis. PrepareStereo mixes down first, by the measured correlation.
    int PrepareMono(long rate, double threshold);
    int PrepareStereo(long rate, double threshold);

    TimeData data;
    bool stereo = false;
    double durationMillis = 0;   // before RemoveSilence cut the silence
    int32_t meanLMinusR = 0;     // mean absolute left - right difference
    double normalizeFactor = 1;  // of the last Normalize
    bool longSilence = false;    // RemoveSilence cut at a silence of over 30 seconds
    double dcOffset = 0;
    double correlation = 1.0;  // left with right, 1 until measured
    bool measured = false;     // DoProductionQuality has run
    double balanceDb = 0;      // left level over right level
    int32_t start = 0;         // the samples RemoveSilence kept: [start, end)
    int32_t end = 0;

private:
    // A new array of `total` samples; throws when the memory cannot be had.
    static std::unique_ptr<short[]> newSamples(long total);
    void copyFields(const SignalObj& other);
    // Makes `array` of `frames` frames of one channel the new mono signal.
    void keepMono(std::unique_ptr<short[]> array, long frames);

    std::vector<std::unique_ptr<SignalObj>> subSignals;
};

// The target of a format's decoding: one song's signal.
class SongObj {
public:
    SignalObj signal;
};
