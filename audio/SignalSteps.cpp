// The preparation steps and measurements of a signal.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/SignalObj.h"
#include "audio/aflibConverter.h"

namespace {

short clip16(double v) { return (short)std::clamp(v, -32768.0, 32767.0); }

}  // namespace

void SignalObj::keepMono(std::unique_ptr<short[]> array, long frames) {
    data.adopt(std::move(array), frames, 1);
    stereo = false;
}

// ---- Mixdowns and measurements ------------------------------------------------------

void SignalObj::LPlusR() {
    if (data.channels != 2) return;
    const long frames = data.frames;
    const short* s = data.samples;
    std::unique_ptr<short[]> mono = newSamples(frames);
    long long difference = 0;
    for (long i = 0; i < frames; ++i) {
        int left = s[2 * i], right = s[2 * i + 1];
        mono[i] = (short)((left + right) / 2);
        difference += std::abs(left - right);
    }
    meanLMinusR = frames > 0 ? (int32_t)(difference / frames) : 0;
    keepMono(std::move(mono), frames);
}

void SignalObj::CorrectLMinusR() {
    if (data.channels != 2) return;
    const long frames = data.frames;
    const short* s = data.samples;
    std::unique_ptr<short[]> mono = newSamples(frames);
    long long difference = 0;
    for (long i = 0; i < frames; ++i) {
        int left = s[2 * i], right = s[2 * i + 1];
        mono[i] = (short)((left - right) / 2);
        difference += std::abs(left - right);
    }
    meanLMinusR = frames > 0 ? (int32_t)(difference / frames) : 0;
    keepMono(std::move(mono), frames);
}

void SignalObj::LMinusR() {
    if (data.channels != 2) return;
    const long frames = data.frames;
    const short* s = data.samples;
    std::unique_ptr<short[]> mono = newSamples(frames);
    // The difference of two full-scale channels needs 17 bits: it is clipped,
    // not wrapped round to the opposite sign.
    for (long i = 0; i < frames; ++i) mono[i] = clip16((double)s[2 * i] - s[2 * i + 1]);
    keepMono(std::move(mono), frames);
}

void SignalObj::DoProductionQuality() {
    if (data.channels != 2) return;
    const long frames = data.frames;
    const short* s = data.samples;
    long long ll = 0, lr = 0, rr = 0;
    for (long i = 0; i < frames; ++i) {
        long long left = s[2 * i], right = s[2 * i + 1];
        ll += left * left;
        lr += left * right;
        rr += right * right;
    }
    // A silent channel has no correlation with the other; its balance is
    // infinite (0 dB when both are silent).
    correlation = ll > 0 && rr > 0 ? (double)lr / std::sqrt((double)ll * (double)rr) : 0.0;
    if (ll == 0 && rr == 0)
        balanceDb = 0;
    else if (rr == 0)
        balanceDb = HUGE_VAL;
    else if (ll == 0)
        balanceDb = -HUGE_VAL;
    else
        balanceDb = 10.0 * std::log10(((double)ll / frames) / ((double)rr / frames));
    measured = true;
}

int SignalObj::Normalize() {
    short* s = data.samples;
    const long total = data.totalSamples;
    int peak = 0;
    for (long i = 0; i < total; ++i) peak = std::max(peak, std::abs((int)s[i]));
    // Silence has no level to raise.
    double factor = 1.0;
    if (peak > 0 && peak < 32767) {
        factor = 32767.0 / peak;
        for (long i = 0; i < total; ++i) s[i] = clip16(std::round(s[i] * factor));
    }
    normalizeFactor = factor;
    meanLMinusR = (int32_t)std::trunc(meanLMinusR * factor);
    return meanLMinusR;
}

// ---- DC offset and silence ----------------------------------------------------------

void SignalObj::RemoveDCOffset() {
    if (data.channels != 1 || data.totalSamples == 0) return;
    short* s = data.samples;
    const long total = data.totalSamples;
    const double rate = data.sampleRate;
    // A one-pole lowpass of about a second settles on the offset; it is
    // averaged once the first three seconds are over.
    const double settled = 3.0 * rate;
    double y = 0, sum = 0;
    long counted = 0;
    int largest = INT_MIN, smallest = INT_MAX;
    for (long i = 0; i < total; ++i) {
        y += (s[i] - y) / rate;
        if (i + 1 > settled) {
            sum += y;
            ++counted;
        }
        largest = std::max(largest, (int)s[i]);
        smallest = std::min(smallest, (int)s[i]);
    }
    const double offset = counted > 0 ? sum / counted : 0.0;
    dcOffset = offset;
    if (std::fabs(offset) <= 15) return;
    // Scale down first where subtracting the offset would push a peak past
    // full scale.
    double scale = 1.0;
    if (largest - offset > 32767)
        scale = (32767 + offset) / largest;
    else if (smallest - offset < -32768)
        scale = (offset - 32768) / smallest;
    for (long i = 0; i < total; ++i) s[i] = clip16(std::round(s[i] * scale - offset));
}

void SignalObj::RemoveSilence(double startThreshold, double endThreshold) {
    if (data.channels != 1) return;
    const short* s = data.samples;
    const long frames = data.frames;
    const long rate = data.sampleRate;
    durationMillis = (double)frames * 1000.0 / rate;
    longSilence = false;
    const long window = std::max(1L, (long)std::trunc(rate * 2.2 / 400));
    auto loud = [&](long from, double threshold) {
        long long sum = 0;
        for (long i = from; i < from + window; ++i) sum += std::abs((int)s[i]);
        return (double)sum / window > threshold;
    };
    // The first loud window; the kept part begins one sample before it.
    long first = frames;
    for (long a = 0; a + window <= frames; a += window)
        if (loud(a, startThreshold)) {
            first = std::max(0L, a - 1);
            break;
        }
    // The last loud window, from the end back to the start; the kept part
    // runs through the sample after it.
    long last = first;
    for (long b = frames; b - window >= first; b -= window)
        if (loud(b - window, endThreshold)) {
            last = std::min(frames, b + 1);
            break;
        }
    if (last <= first) throw TenvorkError("Signal has silence only", 1);
    // A near-silence of over 30 seconds inside ends the song there: what
    // follows it is another piece (a hidden track).
    const long longest = 30 * rate;
    long run = 0;
    for (long i = first; i < last; ++i) {
        if (std::abs((int)s[i]) >= 2) {
            run = 0;
        } else if (++run > longest) {
            longSilence = true;
            last = i - run + 1 - 2;
            break;
        }
    }
    long kept = last - first;
    if (kept <= 0) {
        data.frames = (int32_t)kept;
        throw TenvorkError("Signal is corrupt");
    }
    std::unique_ptr<short[]> array = newSamples(kept);
    std::memcpy(array.get(), s + first, (size_t)kept * sizeof(short));
    keepMono(std::move(array), kept);
    start = (int32_t)first;
    end = (int32_t)last;
}

// ---- Rate ---------------------------------------------------------------------------

void SignalObj::ConvertSampleRate(long rate) {
    if (data.channels != 1) return;
    if (rate <= 0 || rate > INT32_MAX || data.sampleRate <= 0) throw TenvorkError("Sample rate is invalid");
    const double factor = (double)rate / data.sampleRate;
    aflibConverter converter(true, false, true);
    converter.initialize(factor, 1, 1.0);
    const double room = std::trunc(data.totalSamples * factor + 2);
    if (room > INT32_MAX) throw TenvorkError("SignalObj::CreateBuffer: Failed to acquire memory\n");
    std::unique_ptr<short[]> out = newSamples((long)room);
    int inCount = data.totalSamples;
    int made = converter.resample(inCount, (int)room, data.samples, out.get());
    keepMono(std::move(out), made);
    data.sampleRate = (int32_t)rate;
}

double SignalObj::GetStartTime(short threshold) const {
    for (int32_t i = 0; i < data.totalSamples; ++i)
        if (std::abs((int)data.samples[i]) > threshold) return (double)(i / data.channels) * 1000.0 / data.sampleRate;
    return durationMillis;
}

double SignalObj::GetEndTime(short threshold) const {
    for (int32_t i = data.totalSamples - 1; i >= 0; --i)
        if (std::abs((int)data.samples[i]) > threshold) return (double)(i / data.channels) * 1000.0 / data.sampleRate;
    return -1000.0 / data.sampleRate;
}

// ---- Preparation --------------------------------------------------------------------

int SignalObj::PrepareMono(long rate, double threshold) {
    RemoveSilence(threshold, threshold);
    RemoveDCOffset();
    if (rate != data.sampleRate) ConvertSampleRate(rate);
    return Normalize();
}

int SignalObj::PrepareStereo(long rate, double threshold) {
    // Channels in opposite phase would cancel in a sum.
    if (correlation < -0.98)
        CorrectLMinusR();
    else
        LPlusR();
    return PrepareMono(rate, threshold);
}
