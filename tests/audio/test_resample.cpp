// The sample-rate converter: bandlimited interpolation through the large
// and small filters, linear interpolation, planar channels, calls in
// pieces, limits and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "audio/SignalObj.h"
#include "audio/aflibConverter.h"
#include "tests/audio/SignalFixtures.h"

using signaltest::sine;

namespace {

enum Method { Large, Small, Linear };

aflibConverter makeConverter(Method method) { return aflibConverter(method == Large, method == Linear, true); }

// Converts planar input of `channels` channels in one call with room to spare.
std::vector<short> convert(Method method, const std::vector<short>& in, double factor, int channels = 1,
                           double volume = 1.0) {
    aflibConverter converter = makeConverter(method);
    converter.initialize(factor, channels, volume);
    int inCount = (int)in.size() / channels;
    int room = (int)(inCount * factor) + 8;
    std::vector<short> out((size_t)room * channels);
    std::vector<short> input = in;
    int made = converter.resample(inCount, room, input.data(), out.data());
    EXPECT_EQ(inCount, (int)in.size() / channels);
    std::vector<short> result;
    for (int c = 0; c < channels; ++c)
        result.insert(result.end(), out.begin() + (long)c * room, out.begin() + (long)c * room + made);
    return result;
}

}  // namespace

// Down to half the rate and back: the tone keeps its frequency and lines up
// with the original sample for sample (the converter adds no delay).
TEST(ResampleTest, SineKeepsItsFrequencyThroughHalfRateAndBack) {
    struct Case {
        Method method;
        double minRoundTripDb;  // back at 44100 Hz against the original
        double minHalfRateDb;   // at 22050 Hz against an exact 1 kHz sine
    };
    for (Case c : {Case{Large, 70, 75}, Case{Small, 65, 75}}) {
        SCOPED_TRACE(c.method == Large ? "large filter" : "small filter");
        std::vector<short> original = sine(88200, 1000, 44100, 16000);
        std::vector<short> half = convert(c.method, original, 0.5);
        ASSERT_EQ(half.size(), 44100u);
        std::vector<short> back = convert(c.method, half, 2.0);
        ASSERT_EQ(back.size(), 88200u);
        EXPECT_NEAR(signaltest::frequencyHz(half, 22050, 1000, 43000), 1000.0, 0.01);
        EXPECT_NEAR(signaltest::frequencyHz(back, 44100, 2000, 86000), 1000.0, 0.01);
        EXPECT_GE(signaltest::snrDb(half, sine(44100, 1000, 22050, 16000), 1000, 43000), c.minHalfRateDb);
        EXPECT_GE(signaltest::snrDb(back, original, 2000, 86000), c.minRoundTripDb);
    }
}

// Tones above the new Nyquist frequency are removed, not folded back; tones
// well below it pass at full level.
TEST(ResampleTest, LargeFilterPassesTheBandAndStopsAliases) {
    auto levelDb = [](const std::vector<short>& s, double amplitude) {
        double power = 0;
        for (size_t i = 1000; i < s.size() - 1000; ++i) power += (double)s[i] * s[i];
        return 10 * std::log10(power / (double)(s.size() - 2000) / (amplitude * amplitude / 2));
    };
    for (double hz : {500.0, 4000.0, 8000.0}) {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(levelDb(convert(Large, sine(44100, hz, 44100, 30000), 0.5), 30000), 0.0, 0.05);
    }
    for (double hz : {12000.0, 15000.0, 20000.0}) {
        SCOPED_TRACE(hz);
        EXPECT_LT(levelDb(convert(Large, sine(44100, hz, 44100, 30000), 0.5), 30000), -75.0);
    }
}

// A steady level stays the level at any factor, scaled by the volume; the
// output count follows the factor. The filters hold it within 0.2% (large)
// and 0.3% (small): interpolating between coefficients rounds down, and the
// short filter ripples more; linear interpolation holds it exactly.
TEST(ResampleTest, SteadyLevelAndCountFollowTheFactor) {
    const std::vector<short> steady(20000, 10000);
    for (auto [method, tolerance] : {std::pair{Large, 20}, std::pair{Small, 30}, std::pair{Linear, 0}}) {
        for (double factor : {0.25, 0.37, 0.5, 1.0, 1.7, 2.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " factor " << factor);
            std::vector<short> out = convert(method, steady, factor);
            EXPECT_NEAR((double)out.size(), 20000 * factor, 1.0);
            for (size_t i = out.size() / 4; i < out.size() * 3 / 4; ++i) ASSERT_NEAR(out[i], 10000, tolerance) << i;
            if (method != Linear) {
                std::vector<short> quiet = convert(method, steady, factor, 1, 0.5);
                EXPECT_NEAR(quiet[quiet.size() / 2], 5000, tolerance / 2);
            }
        }
    }
}

TEST(ResampleTest, LinearDoublingPutsTheMeanBetweenNeighbours) {
    const std::vector<short> in = {100, 300, -7, -8, 32767, -32768, 0, 5};
    std::vector<short> out = convert(Linear, in, 2.0);
    ASSERT_EQ(out.size(), 2 * in.size());
    for (size_t k = 0; k + 1 < in.size(); ++k) {
        EXPECT_EQ(out[2 * k], in[k]) << k;
        // Halfway, rounded up: (a + b + 1) >> 1.
        EXPECT_EQ(out[2 * k + 1], (short)((in[k] + in[k + 1] + 1) >> 1)) << k;
    }
    // The last half step looks at the silence after the input.
    EXPECT_EQ(out.back(), (short)((in.back() + 1) >> 1));
}

// The filter rings past full scale at the edges of a square wave: that is
// clipped to the 16-bit range, never wrapped round to the other sign.
TEST(ResampleTest, FullScaleSquareWaveIsClippedNotWrapped) {
    std::vector<short> square(8000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? (short)-32768 : (short)32767;
    for (Method method : {Large, Small}) {
        for (double factor : {0.5, 1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " factor " << factor);
            std::vector<short> out = convert(method, square, factor);
            EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
            EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
            for (size_t i = 0; i < out.size(); ++i) {
                size_t at = (size_t)std::lround((double)i / factor);
                if (at < 2 || at + 2 >= square.size()) continue;
                short here = square[at];
                if (square[at - 2] != here || square[at + 2] != here) continue;  // an edge
                ASSERT_EQ(out[i] > 0, here > 0) << "output " << i << " is " << out[i];
            }
        }
    }
}

// Channels are planar and converted independently.
TEST(ResampleTest, PlanarChannelsConvertLikeSingleChannels) {
    std::vector<short> left = sine(9000, 440, 44100, 12000);
    std::vector<short> right = sine(9000, 3000, 44100, 20000, 1.0);
    std::vector<short> both = left;
    both.insert(both.end(), right.begin(), right.end());
    for (Method method : {Large, Linear}) {
        for (double factor : {0.5, 1.5}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " factor " << factor);
            std::vector<short> l = convert(method, left, factor);
            std::vector<short> r = convert(method, right, factor);
            std::vector<short> lr = l;
            lr.insert(lr.end(), r.begin(), r.end());
            EXPECT_EQ(convert(method, both, factor, 2), lr);
        }
    }
}

// A converter fed in two pieces keeps its history: away from the seam the
// output is the one of a single call.
TEST(ResampleTest, HistoryCarriesOverBetweenCalls) {
    const std::vector<short> in = sine(30000, 700, 44100, 15000);
    for (double factor : {0.5, 2.0}) {
        SCOPED_TRACE(factor);
        std::vector<short> whole = convert(Large, in, factor);
        aflibConverter converter(true, false, true);
        converter.initialize(factor, 1, 1.0);
        std::vector<short> pieces, out(40000);
        std::vector<short> input = in;
        for (int from : {0, 10000}) {
            int count = from == 0 ? 10000 : 20000;
            int made = converter.resample(count, (int)out.size(), input.data() + from, out.data());
            EXPECT_EQ(count, from == 0 ? 10000 : 20000);
            pieces.insert(pieces.end(), out.begin(), out.begin() + made);
        }
        ASSERT_NEAR((double)pieces.size(), (double)whole.size(), 1.0);
        // The first call ends without look-ahead: the outputs within the
        // filter's reach before the seam (33 input samples, stretched by
        // 1 / factor when slowing) differ; everything after it matches.
        size_t seam = (size_t)(10000 * factor);
        size_t margin = (size_t)(33 * std::max(1.0, 1.0 / factor) * factor) + 1;
        for (size_t i = 0; i < std::min(pieces.size(), whole.size()); ++i) {
            if (i + margin >= seam && i < seam) continue;
            ASSERT_EQ(pieces[i], whole[i]) << i;
        }
    }
}

// Each converter keeps its own place in its input: two running at once on
// the same signal give the same samples as one alone.
TEST(ResampleTest, ConvertersRunningAtOnceAreBitIdentical) {
    std::vector<short> in = sine(441000, 1000, 44100, 16000);
    std::vector<short> noise = sine(441000, 5123, 44100, 3000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = (short)(in[i] + noise[i]);
    const std::vector<short> alone = convert(Large, in, 0.5);
    for (int round = 0; round < 3; ++round) {
        std::vector<short> a, b;
        std::latch go(2);
        std::thread ta([&] {
            go.arrive_and_wait();
            a = convert(Large, in, 0.5);
        });
        std::thread tb([&] {
            go.arrive_and_wait();
            b = convert(Large, in, 0.5);
        });
        ta.join();
        tb.join();
        EXPECT_EQ(a, alone);
        EXPECT_EQ(b, alone);
    }
}

TEST(ResampleTest, OutputStopsAtTheGivenCount) {
    const std::vector<short> in = sine(20000, 1000, 44100, 10000);
    std::vector<short> whole = convert(Large, in, 0.5);
    aflibConverter converter(true, false, true);
    converter.initialize(0.5, 1, 1.0);
    std::vector<short> input = in, out(3000, 77);
    int count = (int)in.size();
    EXPECT_EQ(converter.resample(count, 2999, input.data(), out.data()), 2999);
    EXPECT_LE(count, (int)in.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2999, whole.begin()));
    EXPECT_EQ(out[2999], 77);
}

TEST(ResampleTest, RefusesWhatMakesNoConversion) {
    // Below a factor of about 0.016 the large filter's history no longer
    // fits the input block; the small filter, being shorter, still works.
    struct Case {
        Method method;
        double factor;
        bool fits;
    };
    for (Case c : {Case{Large, 0.0161, false}, Case{Large, 0.0165, true}, Case{Small, 0.0161, true},
                   Case{Linear, 0.001, true}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " factor " << c.factor);
        std::vector<short> in = sine(200000, 100, 44100, 10000);
        if (c.fits) {
            std::vector<short> out = convert(c.method, in, c.factor);
            EXPECT_NEAR((double)out.size(), 200000 * c.factor, 1.0);
        } else {
            try {
                convert(c.method, in, c.factor);
                ADD_FAILURE() << "converted";
            } catch (const TenvorkError& e) {
                EXPECT_EQ(e.text, "IBUFFSIZE (or factor) is too small");
            }
        }
    }
    aflibConverter converter(true, false, true);
    for (double factor : {0.0, -1.0, (double)NAN, (double)INFINITY, 1e6})
        EXPECT_THROW(converter.initialize(factor, 1), TenvorkError);
    EXPECT_THROW(converter.initialize(0.5, 0), TenvorkError);
    short sample = 0;
    int count = 1;
    EXPECT_THROW(converter.resample(count, 1, &sample, &sample), TenvorkError);  // never initialised
}

// Random factors, methods, channel counts, lengths and pieces: every call
// stays inside its arrays (checked under AddressSanitizer) and the pieces
// add up to the output of one call.
TEST(ResampleTest, RandomConversionsStayInBoundsAndAddUp) {
    std::mt19937 random(2024);
    for (int round = 0; round < 60; ++round) {
        Method method = (Method)(random() % 3);
        double factor = std::exp(std::uniform_real_distribution<double>(std::log(0.03), std::log(6.0))(random));
        int channels = 1 + (int)(random() % 3);
        int length = (int)(random() % 12000);
        SCOPED_TRACE(testing::Message() << "method " << method << " factor " << factor << " channels " << channels
                                        << " length " << length);
        std::vector<short> in((size_t)length * channels);
        for (short& s : in) s = (short)(random() % 65536 - 32768);
        std::vector<short> whole = convert(method, in, factor, channels);
        aflibConverter converter = makeConverter(method);
        converter.initialize(factor, channels, 1.0);
        int made = 0, done = 0;
        while (done < length) {
            int piece = std::min(length - done, 1 + (int)(random() % 5000));
            std::vector<short> input((size_t)piece * channels);
            for (int c = 0; c < channels; ++c)
                std::copy_n(in.begin() + (long)c * length + done, piece, input.begin() + (long)c * piece);
            int room = (int)(piece * factor) + 4;
            std::vector<short> out((size_t)room * channels);
            int count = piece;
            int n = converter.resample(count, room, input.data(), out.data());
            ASSERT_EQ(count, piece);
            ASSERT_LE(n, room);
            made += n;
            done += piece;
        }
        EXPECT_NEAR(made, (double)whole.size() / channels, 1.0);
    }
}
