// The signal buffer: copies and views, mixdowns and measurements, level,
// DC offset, silence, rate conversion and the preparation of a song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/SignalObj.h"
#include "audio/SoundFile.h"
#include "tests/audio/SignalFixtures.h"

using signaltest::sine;

namespace {

// A signal holding the given interleaved samples.
void fill(SignalObj& signal, const std::vector<short>& samples, long rate, bool stereo) {
    signal.CreateBuffer((long)samples.size(), rate, stereo);
    std::copy(samples.begin(), samples.end(), signal.data.samples);
}

std::vector<short> samplesOf(const SignalObj& signal) {
    return std::vector<short>(signal.data.samples, signal.data.samples + signal.data.totalSamples);
}

std::vector<short> interleave(const std::vector<short>& left, const std::vector<short>& right) {
    std::vector<short> s;
    for (size_t i = 0; i < left.size(); ++i) {
        s.push_back(left[i]);
        s.push_back(right[i]);
    }
    return s;
}

template <typename F>
std::string errorOf(F&& step, int* code = nullptr) {
    try {
        step();
    } catch (const TenvorkError& e) {
        if (code) *code = e.code;
        return e.text;
    }
    return "(no error)";
}

}  // namespace

// A copy has samples of its own: changing or dropping one side leaves the
// other intact (run under AddressSanitizer, a shared array freed twice or
// read after its free shows).
TEST(SignalCopyTest, CopiesOwnTheirSamples) {
    auto original = std::make_unique<SignalObj>();
    fill(*original, {1, 2, 3, 4, 5, 6}, 1000, true);
    original->correlation = -0.5;
    original->meanLMinusR = 7;
    SignalObj assigned;
    fill(assigned, {9}, 8000, false);
    assigned = *original;
    SignalObj constructed(*original);
    std::unique_ptr<SignalObj> deep = original->DeepCopy();
    for (const SignalObj* copy : {&assigned, &constructed, deep.get()}) {
        EXPECT_NE(copy->data.samples, original->data.samples);
        EXPECT_EQ(copy->data.frames, 3);
        EXPECT_EQ(copy->data.channels, 2);
        EXPECT_EQ(copy->data.sampleRate, 1000);
        EXPECT_TRUE(copy->stereo);
        EXPECT_EQ(copy->correlation, -0.5);
        EXPECT_EQ(copy->meanLMinusR, 7);
    }
    original->data.samples[0] = 100;
    original.reset();
    for (const SignalObj* copy : {&assigned, &constructed, deep.get()})
        EXPECT_EQ(samplesOf(*copy), (std::vector<short>{1, 2, 3, 4, 5, 6}));
}

// A view shares the signal's samples from its start frame on, shortened to
// the end of the signal; it stays readable after the signal replaces its
// array, and its own steps never free the signal's samples.
TEST(SignalViewTest, ViewsShareTheSamples) {
    SignalObj signal;
    std::vector<short> samples;
    for (short i = 0; i < 40; ++i) samples.push_back(i);
    fill(signal, samples, 1000, true);  // 20 frames, 20 ms
    SignalObj* view = signal.GetSubSignal(5, 10);
    ASSERT_EQ(view->data.frames, 10);
    EXPECT_EQ(view->data.totalSamples, 20);
    EXPECT_EQ(view->data.samples, signal.data.samples + 10);
    EXPECT_TRUE(view->stereo);
    signal.data.samples[10] = -1;
    EXPECT_EQ(view->data.samples[0], -1);
    SignalObj* tail = signal.GetSubSignal(15, 100);
    EXPECT_EQ(tail->data.frames, 5);
    EXPECT_EQ(tail->data.samples[9], 39);
    // The signal moves on to a new array; the views keep the old one.
    signal.CutSignal(0, 2);
    EXPECT_EQ(tail->data.samples[9], 39);
    view->LPlusR();
    EXPECT_EQ(view->data.frames, 10);
    EXPECT_EQ(view->data.samples[1], (12 + 13) / 2);
    for (double bad : {-1.0, 2.0, 30.0})
        EXPECT_EQ(errorOf([&] { signal.GetSubSignal(bad, 1); }), "Signal is corrupt") << bad;
    EXPECT_EQ(errorOf([&] { signal.GetSubSignal(0, 0); }), "Signal is corrupt");
}

TEST(SignalMixdownTest, StereoBecomesMono) {
    const std::vector<short> stereo = {100, 50, -7, 2, 30000, -30000, -32768, 32767, 5, 5};
    struct Case {
        const char* name;
        void (SignalObj::*mix)();
        std::vector<short> mono;
        int meanDifference;
    };
    // Σ|left - right| = 50 + 9 + 60000 + 65535 + 0 over 5 frames.
    for (const Case& c : {
             Case{"LPlusR", &SignalObj::LPlusR, {75, -2, 0, 0, 5}, 25118},
             Case{"CorrectLMinusR", &SignalObj::CorrectLMinusR, {25, -4, 30000, -32767, 0}, 25118},
             // The difference is clipped to 16 bits, never wrapped.
             Case{"LMinusR", &SignalObj::LMinusR, {50, -9, 32767, -32768, 0}, 0},
         }) {
        SCOPED_TRACE(c.name);
        SignalObj signal;
        fill(signal, stereo, 8000, true);
        (signal.*c.mix)();
        EXPECT_EQ(signal.data.channels, 1);
        EXPECT_FALSE(signal.stereo);
        EXPECT_EQ(signal.data.frames, 5);
        EXPECT_EQ(signal.data.totalSamples, 5);
        EXPECT_EQ(samplesOf(signal), c.mono);
        EXPECT_EQ(signal.meanLMinusR, c.meanDifference);
        // A mono signal is left as it is.
        (signal.*c.mix)();
        EXPECT_EQ(samplesOf(signal), c.mono);
    }
}

TEST(SignalMeasureTest, CorrelationAndBalanceOfTheChannels) {
    const std::vector<short> tone = sine(4000, 440, 8000, 8000);
    auto scaled = [&](double by) {
        std::vector<short> s;
        for (short v : tone) s.push_back((short)std::lround(v * by));
        return s;
    };
    struct Case {
        std::vector<short> right;
        double correlation;
        double balanceDb;
    };
    for (const Case& c : {
             Case{scaled(1.0), 1.0, 0.0},
             Case{scaled(-1.0), -1.0, 0.0},
             Case{scaled(0.5), 1.0, 6.02},
             Case{sine(4000, 440, 8000, 8000, std::numbers::pi / 2), 0.0, 0.0},
             Case{std::vector<short>(4000, 0), 0.0, HUGE_VAL},
         }) {
        SignalObj signal;
        fill(signal, interleave(tone, c.right), 8000, true);
        EXPECT_FALSE(signal.measured);
        EXPECT_EQ(signal.correlation, 1.0);
        signal.DoProductionQuality();
        EXPECT_TRUE(signal.measured);
        EXPECT_NEAR(signal.correlation, c.correlation, 0.01);
        if (std::isinf(c.balanceDb))
            EXPECT_EQ(signal.balanceDb, c.balanceDb);
        else
            EXPECT_NEAR(signal.balanceDb, c.balanceDb, 0.01);
    }
}

TEST(SignalLevelTest, NormalizeRaisesThePeakToFullScale) {
    struct Case {
        std::vector<short> in;
        std::vector<short> out;
        double factor;
    };
    const double twice = 32767.0 / 16384;
    for (const Case& c : {
             // Half away from zero: 3 * 1.99994 = 5.99982 -> 6; -16384 -> -32767.
             Case{{16384, 3, -3, -16384, 1, 0}, {32767, 6, -6, -32767, 2, 0}, twice},
             Case{{-32768, 5, 32767}, {-32768, 5, 32767}, 1.0}, Case{{32767, -100}, {32767, -100}, 1.0},
             Case{{0, 0, 0}, {0, 0, 0}, 1.0},  // silence has no level to raise
         }) {
        SignalObj signal;
        fill(signal, c.in, 8000, false);
        signal.meanLMinusR = 1000;
        int mean = signal.Normalize();
        EXPECT_EQ(samplesOf(signal), c.out);
        EXPECT_DOUBLE_EQ(signal.normalizeFactor, c.factor);
        EXPECT_EQ(mean, (int)std::trunc(1000 * c.factor));
        EXPECT_EQ(signal.meanLMinusR, mean);
    }
    // Both channels of a stereo signal are raised.
    SignalObj stereo;
    fill(stereo, {100, 200, -400, 50}, 8000, true);
    stereo.Normalize();
    EXPECT_EQ(stereo.data.samples[2], -32767);
    EXPECT_EQ(stereo.data.samples[1], (short)std::lround(200 * 32767.0 / 400));
}

TEST(SignalLevelTest, DCOffsetIsRemovedWhenItMatters) {
    const int rate = 1000;
    // 10 seconds of a quiet tone on an offset; the filter settles within
    // the first 3 seconds and leaves a small part of the offset unseen.
    auto withOffset = [&](int offset) {
        std::vector<short> s = sine(10 * rate, 50, rate, 400);
        for (short& v : s) v = (short)(v + offset);
        return s;
    };
    struct Case {
        int offset;
        bool removed;
    };
    for (Case c : {Case{10, false}, Case{-10, false}, Case{20, true}, Case{-20, true}, Case{3000, true}}) {
        SCOPED_TRACE(c.offset);
        SignalObj signal;
        std::vector<short> in = withOffset(c.offset);
        fill(signal, in, rate, false);
        signal.RemoveDCOffset();
        EXPECT_NEAR(signal.dcOffset, c.offset, std::abs(c.offset) * 0.01 + 0.2);
        if (!c.removed) {
            EXPECT_EQ(samplesOf(signal), in);
            continue;
        }
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(signal.data.samples[i], (short)std::lround(in[i] - signal.dcOffset)) << i;
    }
    // Three seconds or less: nothing lies after the settling time.
    SignalObj brief;
    std::vector<short> in(3 * rate, 500);
    fill(brief, in, rate, false);
    brief.RemoveDCOffset();
    EXPECT_EQ(brief.dcOffset, 0);
    EXPECT_EQ(samplesOf(brief), in);
}

// Subtracting an offset would push the loudest sample past full scale: the
// samples are first scaled so that it lands exactly on full scale.
TEST(SignalLevelTest, DCOffsetRemovalScalesInsteadOfClipping) {
    const int rate = 1000;
    struct Case {
        int offset;
        short peak;  // the sample that would clip, and where it must land
        short lands;
    };
    for (Case c : {Case{-1000, 32767, 32767}, Case{1000, -32768, -32768}}) {
        SCOPED_TRACE(c.offset);
        std::vector<short> in(10 * rate, (short)c.offset);
        in[5000] = c.peak;
        in[6000] = (short)(c.offset + 16000);
        SignalObj signal;
        fill(signal, in, rate, false);
        signal.RemoveDCOffset();
        const double offset = signal.dcOffset;
        ASSERT_GT(std::fabs(offset), 900);
        const double scale = c.offset < 0 ? (32767 + offset) / c.peak : (offset - 32768) / c.peak;
        EXPECT_LT(scale, 1.0);
        EXPECT_EQ(signal.data.samples[5000], c.lands);
        EXPECT_NEAR(signal.data.samples[6000], (c.offset + 16000) * scale - offset, 1.0);
        EXPECT_NEAR(signal.data.samples[100], c.offset * scale - offset, 1.0);
    }
}

// The kept part begins one sample before the first loud window and ends one
// sample after the last; windows are 2.2 / 400 seconds (242 samples at
// 44100 Hz, 121 at 22050 Hz).
TEST(SignalSilenceTest, QuietEndsAreCutByWindows) {
    struct Case {
        long rate;
        int start, end;
    };
    // Loud (1000) from sample 1300 to 4999 of 10000, threshold 500. At 44100
    // Hz the window [1210, 1452) is 152/242 loud and the window [4676, 4918)
    // is the last loud one from the end; at 22050 Hz [1210, 1331) has only
    // 31 of 121 loud, so [1331, 1452) starts it, and [4918, 5039) ends it.
    for (Case c : {Case{44100, 1209, 4919}, Case{22050, 1330, 5040}}) {
        SCOPED_TRACE(c.rate);
        std::vector<short> in(10000, 0);
        for (int i = 1300; i < 5000; ++i) in[(size_t)i] = (short)(i % 2 ? 1000 : -1000);
        SignalObj signal;
        fill(signal, in, c.rate, false);
        signal.RemoveSilence(500, 500);
        EXPECT_EQ(signal.start, c.start);
        EXPECT_EQ(signal.end, c.end);
        EXPECT_EQ(samplesOf(signal), std::vector<short>(in.begin() + c.start, in.begin() + c.end));
        EXPECT_DOUBLE_EQ(signal.durationMillis, 10000 * 1000.0 / c.rate);
        EXPECT_FALSE(signal.longSilence);
    }
}

TEST(SignalSilenceTest, LongSilenceInsideEndsTheSong) {
    const int rate = 1000;
    for (int seconds : {29, 31}) {
        SCOPED_TRACE(seconds);
        std::vector<short> in;
        std::vector<short> tone = sine(5 * rate, 50, rate, 8000);
        in.insert(in.end(), tone.begin(), tone.end());
        for (int i = 0; i < seconds * rate; ++i) in.push_back(i % 2 ? 1 : -1);
        in.insert(in.end(), tone.begin(), tone.end());
        SignalObj signal;
        fill(signal, in, rate, false);
        signal.RemoveSilence(100, 100);
        EXPECT_EQ(signal.longSilence, seconds > 30);
        EXPECT_EQ(signal.start, 0);
        // The tone's last loud window runs to its end; the kept part ends two
        // samples before the near-silence.
        int silentFrom = 5 * rate;
        while (std::abs(in[(size_t)silentFrom - 1]) < 2) --silentFrom;
        EXPECT_EQ(signal.end, seconds > 30 ? silentFrom - 2 : (int)in.size());
        EXPECT_EQ(signal.data.frames, signal.end - signal.start);
    }
}

TEST(SignalSilenceTest, SilenceOnlyIsRefused) {
    for (const std::vector<short>& in : {std::vector<short>(5000, 0), std::vector<short>(5000, 3),
                                         std::vector<short>(100, 9000)}) {  // shorter than a window
        SignalObj signal;
        fill(signal, in, 44100, false);
        int code = 0;
        EXPECT_EQ(errorOf([&] { signal.RemoveSilence(10, 10); }, &code), "Signal has silence only");
        EXPECT_EQ(code, 1);
        EXPECT_EQ(samplesOf(signal), in);
    }
}

TEST(SignalTimeTest, StartAndEndTimesOfTheSound) {
    SignalObj signal;
    std::vector<short> in(1000, 5);
    in[250] = -300;
    in[600] = 200;
    fill(signal, in, 1000, false);
    EXPECT_DOUBLE_EQ(signal.GetStartTime(100), 250);
    EXPECT_DOUBLE_EQ(signal.GetEndTime(100), 600);
    EXPECT_DOUBLE_EQ(signal.GetStartTime(250), 250);
    EXPECT_DOUBLE_EQ(signal.GetEndTime(250), 250);
    EXPECT_DOUBLE_EQ(signal.GetStartTime(300), 1000);  // none: the duration
    EXPECT_DOUBLE_EQ(signal.GetEndTime(300), -1);      // none: one sample before the start
}

TEST(SignalRateTest, MonoIsConvertedStereoIsLeft) {
    SignalObj mono;
    fill(mono, sine(44100, 1000, 44100, 16000), 44100, false);
    mono.ConvertSampleRate(22050);
    EXPECT_EQ(mono.data.sampleRate, 22050);
    EXPECT_EQ(mono.data.frames, 22050);
    EXPECT_EQ(mono.data.totalSamples, 22050);
    std::vector<short> got = samplesOf(mono);
    EXPECT_GE(signaltest::snrDb(got, sine(22050, 1000, 22050, 16000), 500, 21500), 75);

    SignalObj stereo;
    std::vector<short> in = interleave(sine(4410, 1000, 44100, 16000), sine(4410, 500, 44100, 16000));
    fill(stereo, in, 44100, true);
    stereo.ConvertSampleRate(22050);
    EXPECT_EQ(stereo.data.sampleRate, 44100);
    EXPECT_EQ(samplesOf(stereo), in);

    EXPECT_THROW(mono.ConvertSampleRate(0), TenvorkError);
}

// A song whose channels are in opposite phase: measured, it is mixed to the
// left channel; unmeasured, the channels cancel and nothing but silence is
// left.
TEST(SignalPrepareTest, StereoPreparationFollowsTheMeasuredCorrelation) {
    const int rate = 44100;
    std::vector<short> left(rate / 2, 0);
    std::vector<short> tone = sine(4 * rate, 1000, rate, 8000);
    for (short& v : tone) v = (short)(v + 40);  // a DC offset
    left.insert(left.end(), tone.begin(), tone.end());
    left.resize(left.size() + rate / 2, 0);
    std::vector<short> right;
    for (short v : left) right.push_back((short)-v);

    SignalObj measured;
    fill(measured, interleave(left, right), rate, true);
    measured.DoProductionQuality();
    EXPECT_LT(measured.correlation, -0.98);
    measured.PrepareStereo(22050, 100);
    EXPECT_EQ(measured.data.channels, 1);
    EXPECT_EQ(measured.data.sampleRate, 22050);
    EXPECT_NEAR(measured.data.frames, 4 * 22050, 300);  // the silent ends cut
    EXPECT_NEAR(measured.dcOffset, 40, 2);
    EXPECT_GT(measured.normalizeFactor, 3.9);
    EXPECT_NEAR(signaltest::frequencyHz(samplesOf(measured), 22050, 1000, 3 * 22050), 1000, 0.01);
    std::vector<short> got = samplesOf(measured);
    EXPECT_EQ(*std::max_element(got.begin(), got.end()), 32767);

    SignalObj unmeasured;
    fill(unmeasured, interleave(left, right), rate, true);
    int code = 0;
    EXPECT_EQ(errorOf([&] { unmeasured.PrepareStereo(22050, 100); }, &code), "Signal has silence only");
    EXPECT_EQ(code, 1);
}

namespace {

// A sound file that keeps what is written to it.
class RecordingFile : public SoundFile {
public:
    explicit RecordingFile(bool opens) : opens(opens) {}
    bool WriteOpen(char* p, unsigned long r, int c) override {
        path = p;
        rate = r;
        channels = c;
        return opens;
    }
    bool ReadOpen(char*) override { return false; }
    void Write(float) override { ADD_FAILURE() << "float written"; }
    void Write(short sample) override { written.push_back(sample); }
    bool ReadBuf(short*) override { return false; }
    void Close() override { ++closed; }
    long GetLength() override { return 0; }
    long GetSRate() override { return (long)rate; }
    void SetSRate(long) override {}
    bool GetStereo() override { return channels == 2; }

    bool opens;
    std::string path;
    unsigned long rate = 0;
    int channels = 0;
    std::vector<short> written;
    int closed = 0;
};

}  // namespace

TEST(SignalFileTest, WritesEverySampleOrThrows) {
    SignalObj signal;
    fill(signal, {1, -2, 3, -4}, 22050, true);
    RecordingFile file(true);
    signal.WriteToFile("/music/out.wav", file);
    EXPECT_EQ(file.path, "/music/out.wav");
    EXPECT_EQ(file.rate, 22050u);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.written, (std::vector<short>{1, -2, 3, -4}));
    EXPECT_EQ(file.closed, 1);

    RecordingFile refusing(false);
    EXPECT_EQ(errorOf([&] { signal.WriteToFile("/music/out.wav", refusing); }), "Failed to open wave file");
    EXPECT_TRUE(refusing.written.empty());
    WaveFile reader;  // a reader cannot write
    EXPECT_EQ(errorOf([&] { signal.WriteToFile("/music/out.wav", reader); }), "Failed to open wave file");
}
