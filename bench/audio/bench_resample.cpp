// Sample-rate conversion of one minute of two planar 44.1 kHz channels to
// 22.05 kHz: the engine's converter (large filter, interpolated
// coefficients) beside libsamplerate's best sinc converter on the same
// signal. BM_ConvertersSideBySide times both in one run, prints the
// converter's time over libsamplerate's as "converter/libsamplerate", and the
// signal-to-noise ratio of each output against the exact band-limited
// signal at the new rate.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/aflibConverter.h"

namespace {

constexpr int InRate = 44100;
constexpr int OutRate = 22050;
constexpr int Frames = 60 * InRate;
constexpr int OutFrames = 60 * OutRate;

struct Tone {
    double hz, amplitude;
};
// Tones below the new Nyquist frequency (11025 Hz) pass; the 15 kHz tone
// must be removed, not folded back to 7050 Hz.
const std::vector<Tone> kept[2] = {{{1000, 9000}, {5000, 6000}}, {{440, 9000}, {7500, 6000}}};
constexpr Tone removed = {15000, 3000};

double level(const std::vector<Tone>& tones, double t) {
    double v = 0;
    for (const Tone& tone : tones) v += tone.amplitude * std::sin(2 * std::numbers::pi * tone.hz * t);
    return v;
}

struct Signal {
    std::vector<short> planar;       // channel 0, then channel 1
    std::vector<float> interleaved;  // the same samples for libsamplerate, full scale 1.0
    std::vector<double> expected;    // the kept tones at the new rate, planar
    Signal() : planar(2 * Frames), interleaved(2 * Frames), expected(2 * OutFrames) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < Frames; ++i) {
                double t = (double)i / InRate;
                short s = (short)std::lround(level(kept[c], t) + level({removed}, t));
                planar[(size_t)c * Frames + i] = s;
                interleaved[2 * (size_t)i + c] = (float)s / 32768.0f;
            }
            for (int i = 0; i < OutFrames; ++i)
                expected[(size_t)c * OutFrames + i] = level(kept[c], (double)i / OutRate);
        }
    }
};

const Signal& signal() {
    static const Signal s;
    return s;
}

// Signal-to-noise ratio in decibels of a planar output against the exact
// signal, leaving out a tenth of a second at each end.
template <typename Sample>
double snrDb(const std::vector<Sample>& out, double scale, bool interleaved) {
    double power = 0, noise = 0;
    for (int c = 0; c < 2; ++c) {
        for (int i = OutRate / 10; i < OutFrames - OutRate / 10; ++i) {
            double want = signal().expected[(size_t)c * OutFrames + i];
            double got = scale * (double)out[interleaved ? 2 * (size_t)i + c : (size_t)c * OutFrames + i];
            power += want * want;
            noise += (got - want) * (got - want);
        }
    }
    return 10 * std::log10(power / noise);
}

std::vector<short> runConverter() {
    aflibConverter converter(true, false, true);
    converter.initialize((double)OutRate / InRate, 2, 1.0);
    std::vector<short> in = signal().planar, out(2 * (size_t)OutFrames);
    int inCount = Frames;
    int made = converter.resample(inCount, OutFrames, in.data(), out.data());
    if (made != OutFrames) out.clear();
    return out;
}

std::vector<float> runLibsamplerate() {
    std::vector<float> out(2 * (size_t)OutFrames);
    SRC_DATA job{};
    job.data_in = signal().interleaved.data();
    job.data_out = out.data();
    job.input_frames = Frames;
    job.output_frames = OutFrames;
    job.src_ratio = (double)OutRate / InRate;
    if (src_simple(&job, SRC_SINC_BEST_QUALITY, 2) != 0 || job.output_frames_gen != OutFrames) out.clear();
    return out;
}

void BM_aflibConverter(benchmark::State& state) {
    signal();
    for (auto _ : state) benchmark::DoNotOptimize(runConverter());
    state.SetItemsProcessed(state.iterations() * 2 * Frames);
}
BENCHMARK(BM_aflibConverter)->Unit(benchmark::kMillisecond);

void BM_libsamplerateBestSinc(benchmark::State& state) {
    signal();
    for (auto _ : state) benchmark::DoNotOptimize(runLibsamplerate());
    state.SetItemsProcessed(state.iterations() * 2 * Frames);
}
BENCHMARK(BM_libsamplerateBestSinc)->Unit(benchmark::kMillisecond);

void BM_ConvertersSideBySide(benchmark::State& state) {
    signal();
    double ours = 0, theirs = 0;
    std::vector<short> converted;
    std::vector<float> reference;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        converted = runConverter();
        auto t1 = std::chrono::steady_clock::now();
        reference = runLibsamplerate();
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    if (converted.empty() || reference.empty()) {
        state.SkipWithError("a conversion fell short");
        return;
    }
    std::vector<short> reference16(reference.size());
    src_float_to_short_array(reference.data(), reference16.data(), (int)reference.size());
    state.counters["converter_ms"] = 1000 * ours / (double)state.iterations();
    state.counters["libsamplerate_ms"] = 1000 * theirs / (double)state.iterations();
    state.counters["converter/libsamplerate"] = ours / theirs;
    state.counters["converter_snr_db"] = snrDb(converted, 1.0, false);
    state.counters["libsamplerate_snr_db"] = snrDb(reference, 32768.0, true);
    state.counters["libsamplerate16_snr_db"] = snrDb(reference16, 1.0, true);
}
BENCHMARK(BM_ConvertersSideBySide)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
