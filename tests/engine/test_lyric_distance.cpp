// Lyric distances over a library with a lyrics index, and the word
// functions of the overlap operators.
#include <gtest/gtest.h>

#include <memory>

#include "LibraryFixture.h"
#include "mixing/LyricDistance.h"
#include "engine/SongLyrics.h"

using namespace librarytest;

namespace {

// Adds songs with known lyrics to an engine and measures how far their words or text figures lie
// from a seed. The lyrics setting has to be on before the first song is added, because the index
// fills while tags are read. A create function turns seeds into a distance, which is then called
// like a function on single songs. A song without lyrics gets 1e12 from both kinds of distance.
// The last test needs no library and covers how texts are split into words and compared.
class LyricDistanceTest : public ::testing::Test {
protected:
    Song* add(const wchar_t* title, const wchar_t* lyrics) {
        fakes::FakeTags t = tags(title, L"Band", L"Album", L"Rock");
        t.lyrics = lyrics;
        // The title is also the file name, so each title has to be different.
        return addTagged(engine, std::wstring(L"/distance/") + title + L".fak", t);
    }
    void SetUp() override {
        engine.setLyrics(true);
        // The seed's profile (6 words): love and burns 2/6, bright and
        // tonight 1/6; total 1.
        seed = add(L"seed", L"Love burns bright tonight, love burns.");
        // near: 4 words of 1/4 each: matched 1/4 + 1/4 + 1/6 + 1/6.
        near = add(L"near", L"love burns bright tonight");
        // middle: love 1 of 3 words: matched 1/3.
        middle = add(L"middle", L"love walks alone");
        // far: no shared word.
        far = add(L"far", L"rain falls down");
        none = add(L"none", L"");
        ASSERT_TRUE(seed && near && middle && far && none);
    }

    RecordingListener listener;
    Engine engine{&listener, false, false};
    Song *seed = nullptr, *near = nullptr, *middle = nullptr, *far = nullptr, *none = nullptr;
};

TEST_F(LyricDistanceTest, OrdersSongsByTheSeedsWords) {
    // The cast selects the overload for a single seed; the next test passes a vector of seeds.
    std::unique_ptr<LyricDistance> distance(createLyricDistance(&engine, static_cast<MusicData*>(seed)));
    EXPECT_EQ(distance->debug(), "LyricDistance");
    EXPECT_DOUBLE_EQ(distance->total, 1.0);
    const LyricDistance& d = *distance;
    EXPECT_EQ(d(seed), 0.0);
    // Each shared word counts with the smaller of its two shares: love has 1/3 in the seed and 1/4
    // here, so 1/4; bright has 1/6 and 1/4, so 1/6. The sum is 5/6 and the distance 1/6.
    EXPECT_NEAR(d(near), 1.0 - (0.25 + 0.25 + 1.0 / 6 + 1.0 / 6), 1e-12);
    EXPECT_NEAR(d(middle), 1.0 - 1.0 / 3, 1e-12);
    EXPECT_NEAR(d(far), 1.0, 1e-12);
    EXPECT_LT(d(near), d(middle));
    EXPECT_LT(d(middle), d(far));
    // Word distances here stay within 0 to 1, so this value sorts songs without lyrics behind all
    // the others.
    EXPECT_EQ(d(none), 1e12);
}

TEST_F(LyricDistanceTest, SeedsWithoutLyricsGiveAnEmptyProfile) {
    std::vector<MusicData*> seeds{none};
    std::unique_ptr<LyricDistance> distance(createLyricDistance(&engine, seeds));
    EXPECT_TRUE(distance->ratings.empty());
    // With an empty profile there is nothing to match or miss, so songs with lyrics all tie at 0.
    EXPECT_EQ((*distance)(far), 0.0);
    EXPECT_EQ((*distance)(none), 1e12);
    // The style distance needs one seed with lyrics. Without one there is no object at all, so
    // callers must check for null, unlike with the word distance.
    EXPECT_EQ(createLyricStyleDistance(&engine, seeds), nullptr);
    VirtualData carrier(0);
    EXPECT_EQ(createLyricStyleDistance(&engine, &carrier), nullptr);
}

TEST_F(LyricDistanceTest, WithoutAnIndexEverySongWithLyricsIsAtZero) {
    Engine bare(&listener, false, false);
    std::unique_ptr<LyricDistance> distance(createLyricDistance(&bare, static_cast<MusicData*>(seed)));
    EXPECT_EQ(distance->index, nullptr);
    EXPECT_EQ((*distance)(near), 0.0);
    EXPECT_EQ((*distance)(none), 1e12);
}

TEST_F(LyricDistanceTest, NumberWordsAreLeftOut) {
    Song* counting = add(L"counting", L"1 2 3 love");
    std::unique_ptr<LyricDistance> distance(createLyricDistance(&engine, static_cast<MusicData*>(counting)));
    // The numbers leave the profile but still count as words of the text, so love is 1 of 4.
    EXPECT_DOUBLE_EQ(distance->total, 0.25);  // love alone
    // Here love has a share of 1/3, more than the 1/4 asked for. The smaller one counts, so the
    // whole profile is matched.
    EXPECT_DOUBLE_EQ((*distance)(middle), 0.0);
}

TEST_F(LyricDistanceTest, StyleDistanceSumsSquaredDifferences) {
    // The first seed has no lyrics and is passed over; middle, the next one that has some, becomes
    // the seed.
    std::vector<MusicData*> seeds{none, middle};
    std::unique_ptr<LyricStyleDistance> distance(createLyricStyleDistance(&engine, seeds));
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->debug(), "LyricStyleDistance");
    EXPECT_EQ(distance->seed, lyricsOf(middle));
    EXPECT_EQ((*distance)(middle), 0.0);
    EXPECT_EQ((*distance)(far), 0.0);  // the same figures: 3 short words, no sentence
    EXPECT_EQ((*distance)(none), 1e12);

    SongLyrics a, b;
    a.statistics[0] = 32767;
    b.statistics[0] = -32768;
    a.statistics[9] = 4;
    b.statistics[9] = 1;
    Song other;
    other.setCustomField(kFieldLyrics, new SongLyrics(b));
    // The first difference is 32767 + 32768 = 65535, whose square is too large for a signed 32-bit
    // int, so the sum needs a wider type. The second figure adds (4 - 1) squared.
    EXPECT_EQ(LyricStyleDistance(&a)(&other), 65535.0 * 65535.0 + 9.0);
}

TEST(LyricWords, ScanningAndOverlaps) {
    std::vector<std::string> words;
    getWords("Don't stop-believin' 4ever", words, false);
    // Apostrophes, hyphens and digits end a word and are dropped, and letters become lower case:
    // 4ever gives ever.
    EXPECT_EQ(words, (std::vector<std::string>{"don", "t", "stop", "believin", "ever"}));
    words.assign({"kept"});
    getWords("The love you GIVE, the love", words, true);
    // Words are appended to what the vector holds, and repeated words are kept.
    EXPECT_EQ(words, (std::vector<std::string>{"kept", "love", "love"}));  // give is a common word

    struct Case {
        const char* a;
        const char* b;
        bool skipCommon;
        int shared;
    };
    // Whole words are compared, so song does not match songs and love alone is shared. Without
    // skipping, the counts as well and makes 2. A word repeated on one side counts once, as la
    // shows.
    const Case cases[] = {
        {"The Love Song", "love songs", true, 1},
        {"The Love Song", "the love songs", false, 2},
        {"la la la", "LA", false, 1},
        {"caf\xc3\xa9 au lait", "cafe", false, 0},
        {"", "anything", false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(overlaps(c.a, c.b, c.skipCommon), c.shared) << c.a << " / " << c.b;

    std::vector<std::string> list;
    getWords("Midnight train", list, true);
    EXPECT_TRUE(overlaps(list, "the last TRAIN home", true));
    // Matching part of a word is not enough: train is in the list, trains is not.
    EXPECT_FALSE(overlaps(list, "the trains", false));
    EXPECT_FALSE(overlaps(list, "", false));
}

}  // namespace
