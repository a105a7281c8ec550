// The library's lyrics word index: kept in step with the songs' lyrics tags,
// searched by words, rated into profiles, and saved as its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "LibraryFixture.h"
#include "engine/Lyrics.h"
#include "engine/SongLyrics.h"
#include "foundation/DataInput.h"

using namespace librarytest;

namespace {

// Follows lyrics from a song's tags into the word index and from there into searches, profiles and
// saved bytes. With the setting on, the engine indexes songs as it reads their tags; the tests
// without an engine call addSong themselves and take their songs out again. Helpers turn hits and
// songs into sorted names, so the checks do not depend on pointer values or list order. Records
// name songs by position and can be read just while engine.reading is set. The random tests damage
// such bytes, or make up texts, and check that what comes out still holds together.
fakes::FakeTags withLyrics(const std::wstring& title, const std::wstring& lyrics) {
    fakes::FakeTags t = tags(title, L"Band", L"Album", L"Rock");
    t.lyrics = lyrics;
    return t;
}

// Word to (song title, count) of every hit.
std::map<std::string, std::multiset<std::pair<std::string, int>>> hitsOf(const Lyrics& index) {
    std::map<std::string, std::multiset<std::pair<std::string, int>>> out;
    for (const auto& [word, hits] : index.index) {
        // The entry is made before the hits are looked at, so a word that has lost its hits still
        // shows up with an empty set.
        auto& entry = out[word];
        // A multiset keeps equal pairs, so a song entered twice under a word would be noticed.
        for (const WordHits& h : hits) entry.emplace(narrow(h.song->name), h.count);
    }
    return out;
}

std::set<std::string> titles(const std::vector<Song*>& songs) {
    std::set<std::string> out;
    for (const Song* s : songs) out.insert(narrow(s->name));
    return out;
}

class LyricsIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setLyrics(true);
        a = addTagged(engine, L"/lyrics/a.fak", withLyrics(L"A", L"Love you, love."));
        b = addTagged(engine, L"/lyrics/b.fak", withLyrics(L"B", L"love me"));
        c = addTagged(engine, L"/lyrics/c.fak", withLyrics(L"C", L"Rain"));
        plain = addTagged(engine, L"/lyrics/d.fak", withLyrics(L"D", L""));
        ASSERT_TRUE(a && b && c && plain);
    }

    RecordingListener listener;
    Engine engine{&listener, false, false};
    Song* a = nullptr;
    Song* b = nullptr;
    Song* c = nullptr;
    Song* plain = nullptr;
};

TEST_F(LyricsIndexTest, ReadingTagsIndexesTheSongsWords) {
    using Hits = std::multiset<std::pair<std::string, int>>;
    const auto hits = hitsOf(*engine.lyricsIndex);
    // Case and punctuation do not matter: A's text has Love and love with a full stop, which make
    // one hit with count 2.
    EXPECT_EQ(hits.at("love"), (Hits{{"A", 2}, {"B", 1}}));
    EXPECT_EQ(hits.at("you"), (Hits{{"A", 1}}));
    EXPECT_EQ(hits.at("rain"), (Hits{{"C", 1}}));
    EXPECT_EQ(hits.size(), 4u);  // love, you, me, rain
    ASSERT_NE(lyricsOf(a), nullptr);
    // The song's own list names each word once; how often it is used is kept in the index.
    EXPECT_EQ(lyricsOf(a)->words, (std::vector<std::string>{"love", "you"}));
    EXPECT_EQ(lyricsOf(a)->statistics[9], 3);
    EXPECT_EQ(lyricsOf(plain), nullptr);
    EXPECT_NE(a->flags & kSongHasLyrics, 0u);
    EXPECT_EQ(plain->flags & kSongHasLyrics, 0u);
    EXPECT_EQ(engine.lyricsIndex->getCount("love", lyricsOf(a)), 2);
    EXPECT_EQ(engine.lyricsIndex->getCount("love", lyricsOf(c)), 0);
    // A word the index does not know counts 0, just like a known word the song does not use.
    EXPECT_EQ(engine.lyricsIndex->getCount("zebra", lyricsOf(a)), 0);
}

TEST_F(LyricsIndexTest, WordSearchNeedsEveryIndexedQueryWord) {
    struct Case {
        const wchar_t* query;
        std::set<std::string> songs;
    };
    // Words missing from the index are ignored, and a song must have all the others. Rain is in C,
    // love in A and B, so the last query finds nothing. A query with no indexed word gives an
    // empty list, not the whole library.
    const Case cases[] = {
        {L"love you", {"A"}},
        {L"LOVE.", {"A", "B"}},
        {L"love zebra", {"A", "B"}},  // only love is indexed
        {L"zebra", {}},
        {L"", {}},
        {L"rain love", {}},
    };
    // Starting with a song that matches no query shows that findSongs replaces the contents, even
    // when it finds nothing.
    std::vector<Song*> out{plain};
    for (const Case& c : cases) {
        engine.lyricsIndex->findSongs(out, c.query);
        EXPECT_EQ(titles(out), c.songs) << narrow(c.query);
    }
}

TEST_F(LyricsIndexTest, NewLyricsReplaceTheOldEntries) {
    // The stored tags change behind the engine's back; the index keeps the old words until
    // updateLyrics reads the marked songs again.
    testStore()[L"/lyrics/a.fak"].lyrics = L"rain rain";
    testStore()[L"/lyrics/b.fak"].lyrics = L"";
    testStore()[L"/lyrics/d.fak"].lyrics = L"sun";  // not marked: not read again
    EXPECT_FALSE(engine.updateLyrics());
    using Hits = std::multiset<std::pair<std::string, int>>;
    const auto hits = hitsOf(*engine.lyricsIndex);
    EXPECT_EQ(hits.at("love"), Hits{});  // the word stays without hits
    EXPECT_EQ(hits.at("rain"), (Hits{{"A", 2}, {"C", 1}}));
    EXPECT_EQ(hits.count("sun"), 0u);
    EXPECT_EQ(lyricsOf(b), nullptr);
    // Emptied lyrics take away the mark together with the data, which leaves b in the same state
    // as the song that never had lyrics.
    EXPECT_EQ(b->flags & kSongHasLyrics, 0u);
    EXPECT_EQ(lyricsOf(a)->words, std::vector<std::string>{"rain"});
}

TEST_F(LyricsIndexTest, SongsLeavingTheLibraryLeaveTheIndex) {
    ASSERT_TRUE(engine.remove(a, nullptr));
    // This goes through the removal of several songs at once, and one of them has no lyrics data
    // to take out.
    std::vector<Song*> many{b, plain};
    ASSERT_TRUE(engine.remove(many, nullptr));
    using Hits = std::multiset<std::pair<std::string, int>>;
    const auto hits = hitsOf(*engine.lyricsIndex);
    EXPECT_EQ(hits.at("love"), Hits{});
    EXPECT_EQ(hits.at("you"), Hits{});
    EXPECT_EQ(hits.at("rain"), (Hits{{"C", 1}}));
}

TEST_F(LyricsIndexTest, RemovingAWordOfAnotherSongChangesNothing) {
    const auto before = hitsOf(*engine.lyricsIndex);
    engine.lyricsIndex->removeWord(c, "love");
    engine.lyricsIndex->removeWord(a, "zebra");
    // The song c does not use love, so the hits of A and B must stay. The unknown word must not
    // get an entry either, as hitsOf would show it as an empty one.
    EXPECT_EQ(hitsOf(*engine.lyricsIndex), before);
}

TEST_F(LyricsIndexTest, SwitchingTheSettingOffDropsTheData) {
    // The flag is cleared by hand before each step, so it shows whether that call changed
    // anything. Setting the value already in force must not mark the library as changed.
    engine.dirty = false;
    engine.setLyrics(true);  // already on
    EXPECT_FALSE(engine.dirty);
    engine.setLyrics(false);
    EXPECT_TRUE(engine.dirty);
    EXPECT_EQ(engine.lyricsIndex, nullptr);
    // The word lists held by the songs belong to the index's data and have to go with it.
    for (const Song* s : engine.songs) EXPECT_EQ(lyricsOf(s), nullptr);
    engine.dirty = false;
    engine.setLyrics(false);
    EXPECT_FALSE(engine.dirty);
    // Without an index tags only set the mark.
    Song* e = addTagged(engine, L"/lyrics/e.fak", withLyrics(L"E", L"words"));
    EXPECT_NE(e->flags & kSongHasLyrics, 0u);
    EXPECT_EQ(lyricsOf(e), nullptr);
}

TEST(LyricsProfile, RatesWordsByUseAndShare) {
    // Seed one: love 2, rain 1, sun 1 of 4 words; seed two: love 1, snow 1
    // of 2. love: both seeds, (2/4 + 1/2) = 1, rating (2/2) * (1/2) = 0.5;
    // rain and sun: one seed, 1/4, rating (1/2) * (1/8); snow (1/2) * (1/4).
    Lyrics index;
    Song one, two;
    index.addSong(&one, L"love love rain sun");
    index.addSong(&two, L"Love snow");
    std::vector<SongLyrics*> seeds{lyricsOf(&one), lyricsOf(&two)};
    WordRatings ratings;
    ratings.push_back(std::make_unique<WordRating>("kept", 9.0));  // not cleared
    // A rating is the part of the seeds that use the word, times the word's share of the text
    // averaged over all seeds. New ratings are added behind those already in the vector.
    index.getProfile(seeds, ratings);
    std::vector<std::pair<std::string, double>> got;
    for (const auto& r : ratings) got.emplace_back(r->word, r->rating);
    const std::vector<std::pair<std::string, double>> expected{
        {"kept", 9.0}, {"love", 0.5}, {"rain", 0.0625}, {"snow", 0.125}, {"sun", 0.0625}};
    // These ratings are sums and products of powers of two, which a double holds exactly, so
    // comparing for equality works.
    EXPECT_EQ(got, expected);
    // The songs are destroyed before the index, which was declared first. Taking them out now
    // leaves no hit pointing at a dead song.
    index.removeSong(&one);
    index.removeSong(&two);
}

TEST(LyricsProfile, SimilarSongsByAscendingScore) {
    // Profile of the seed (6 words): love, rain and 42 at 1/3 each.
    // The seed scores 1/3 + 1/3 (42 is a number), x: love 3 of 3 words,
    // min(1, 1/3); y: rain 2 of 7, 2/7. z uses its words once (no score),
    // w shares only the number.
    Lyrics index;
    Song seed, x, y, z, w;
    seed.setName(L"seed");
    x.setName(L"x");
    y.setName(L"y");
    z.setName(L"z");
    w.setName(L"w");
    index.addSong(&seed, L"love love rain rain 42 42");
    index.addSong(&x, L"love love love");
    index.addSong(&y, L"rain rain sun sun sky sky sea");
    index.addSong(&z, L"love rain");
    index.addSong(&w, L"42 42 hey");
    std::vector<Song*> seeds{&seed};
    // The earlier content is w, which must not be in the first result; findSimilar replaces the
    // list.
    std::vector<Song*> out{&w};
    index.findSimilar(out, seeds, 5);
    std::vector<std::string> order;
    for (const Song* s : out) order.push_back(narrow(s->name));
    // The best match comes last: y with 2/7, x with 1/3, then the seed with 2/3. The seed is not
    // left out of its own result.
    EXPECT_EQ(order, (std::vector<std::string>{"y", "x", "seed"}));

    // This is a global switch. With it off, 42 counts as a word and w gets a score; z stays out
    // because it uses each word once. It is set back at once, as other tests rely on numbers being
    // skipped.
    skipNumbers = false;
    index.findSimilar(out, seeds, 0);
    skipNumbers = true;
    EXPECT_EQ(titles(out), (std::set<std::string>{"y", "x", "seed", "w"}));
    for (Song* s : {&seed, &x, &y, &z, &w}) index.removeSong(s);
}

// ---- the index record ----

class LyricsRecordTest : public LyricsIndexTest {
protected:
    std::vector<unsigned char> write(const Lyrics& index) {
        BufferDataOutput out;
        // A fresh string table for each record makes the record complete in itself: no string can
        // refer to one written earlier elsewhere.
        std::map<std::wstring, int> table;
        index.writeExternal(out, &engine, table);
        return out.bytes;
    }
    // Reads the bytes as the cache reader does, while the library reads.
    std::unique_ptr<Lyrics> read(const std::vector<unsigned char>& bytes, bool* failed = nullptr) {
        BufferDataInput in("lyrics", bytes.data(), static_cast<int>(bytes.size()));
        // readFrom puts the strings it allocates here, and the caller has to free them, whether it
        // returns or throws. The index is used after that, so it must hold copies of its words.
        std::vector<const wchar_t*> table;
        engine.reading = true;
        std::unique_ptr<Lyrics> back;
        try {
            back.reset(Lyrics::readFrom(in, &engine, table));
        } catch (...) {
            // The flag goes back before the exception moves on. Otherwise the engine would still
            // count as reading, and the check for late records would no longer be refused.
            engine.reading = false;
            for (const wchar_t* t : table) delete[] t;
            throw;
        }
        engine.reading = false;
        for (const wchar_t* t : table) delete[] t;
        // A record that ends too early does not throw but still gives an index, so the stream's
        // flag is the one sign of it.
        if (failed != nullptr) *failed = in.failed;
        return back;
    }
};

TEST_F(LyricsRecordTest, ReadingASavedIndexGivesBackItsCounts) {
    // The song b was the one with this word, so the index now has a word with an empty hit list to
    // write.
    engine.lyricsIndex->removeWord(b, "me");  // a word left without hits
    const std::vector<unsigned char> bytes = write(*engine.lyricsIndex);
    EXPECT_EQ(bytes[0], 1);
    std::unique_ptr<Lyrics> back = read(bytes);
    auto expected = hitsOf(*engine.lyricsIndex);
    expected.erase("me");  // a word without hits is not read back
    EXPECT_EQ(hitsOf(*back), expected);
    // Hits must point to songs of this engine; a negative index would mean a song it does not
    // hold.
    for (const auto& [word, hits] : back->index)
        for (const WordHits& h : hits) EXPECT_GE(engine.indexOf(h.song), 0);
}

TEST_F(LyricsRecordTest, RefusedRecords) {
    using modeltest_bytes = std::vector<unsigned char>;
    // Builds a record with one word by hand. The 1 before the text says that a new string follows,
    // with its length in two bytes. In the tail the middle number is the song's position.
    const auto record = [](int version, int words, std::initializer_list<int> tail) {
        modeltest_bytes b{static_cast<unsigned char>(version)};
        const auto i32 = [&b](int v) {
            // Integers are stored with the highest byte first, so 1 becomes 0, 0, 0, 1.
            for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
        };
        i32(words);
        // a new cached string "w"
        i32(1);
        b.insert(b.end(), {0, 1, 'w'});
        for (int v : tail) i32(v);
        return b;
    };
    struct Case {
        modeltest_bytes bytes;
        const char* message;
    };
    // The string number is 0 where a new string would have 1. It stands for no string, which
    // cannot be a word.
    modeltest_bytes nullWord{1, 0, 0, 0, 1, 0, 0, 0, 0};
    // Each row spoils one thing in a record that is otherwise complete. With four songs in the
    // library, position 99 lies beyond the end and -1 before the start.
    const Case cases[] = {
        {record(2, 1, {1, 0, 1}), "unsupported version"},
        {nullWord, "Error reading cached string"},
        {record(1, 1, {1, 99, 1}), "Bad song index"},
        {record(1, 1, {1, -1, 1}), "Bad song index"},
    };
    for (const Case& c : cases) {
        try {
            read(c.bytes);
            // This failure does not end the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted, expected " << c.message;
        } catch (const char* message) {
            EXPECT_STREQ(message, c.message);
        }
    }
    // Once the library has been read, songs can no longer be named.
    const modeltest_bytes lateRecord = record(1, 1, {1, 0, 1});
    BufferDataInput in("late", lateRecord.data(), static_cast<int>(lateRecord.size()));
    std::vector<const wchar_t*> table;
    try {
        std::unique_ptr<Lyrics> late(Lyrics::readFrom(in, &engine, table));
        ADD_FAILURE() << "accepted";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Too late to deserialize songs");
    }
    for (const wchar_t* t : table) delete[] t;
}

TEST_F(LyricsRecordTest, DamagedRecordsAreReadOrRefusedSafely) {
    const std::vector<unsigned char> good = write(*engine.lyricsIndex);
    // The fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::minstd_rand random(2207);
    int refused = 0, failed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        // About one round in four also cuts the record at a random length, which may be 0.
        if (random() % 4 == 0) bytes.resize(random() % bytes.size());
        bool streamFailed = false;
        try {
            // A round may end in three ways: a complete index, an index from a failed stream, or a
            // thrown text. An exception of another type is not caught here and fails the test.
            std::unique_ptr<Lyrics> back = read(bytes, &streamFailed);
            for (const auto& [word, hits] : back->index)
                for (const WordHits& h : hits) ASSERT_GE(engine.indexOf(h.song), 0);
            if (streamFailed) ++failed;
        } catch (const char*) {
            ++refused;
        }
    }
    // Both counts must be above zero, or the damage never reached the checks this test is about.
    EXPECT_GT(refused, 0);
    EXPECT_GT(failed, 0);
}

TEST(SongLyricsRecord, DamagedRecordsAreReadOrRefusedSafely) {
    SongLyrics lyrics;
    lyrics.words = {"alpha", "beta", "gamma"};
    // The values start at -30 and rise by 7, so the record holds negative and positive figures.
    for (int i = 0; i < SongLyrics::kStatistics; ++i) lyrics.statistics[i] = static_cast<int16_t>(i * 7 - 30);
    BufferDataOutput out;
    std::map<std::wstring, int> writeTable;
    lyrics.writeExternal(out, writeTable);
    std::minstd_rand random(2208);
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> bytes = out.bytes;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        if (random() % 4 == 0) bytes.resize(random() % bytes.size());
        BufferDataInput in("song lyrics", bytes.data(), static_cast<int>(bytes.size()));
        std::vector<const wchar_t*> table;
        try {
            std::unique_ptr<SongLyrics> back(SongLyrics::readFrom(in, table));
            // A damaged word count must not fill the list with more words than the record has
            // bytes.
            EXPECT_LE(back->words.size(), bytes.size());
        } catch (const char* message) {
            // The version is the one thing refused by throwing; other damage has to come back as
            // an object.
            EXPECT_STREQ(message, "unsupported version");
        }
        for (const wchar_t* t : table) delete[] t;
    }
}

TEST(LyricsParserFuzz, AnyTextIsCountedConsistently) {
    std::minstd_rand random(2209);
    const wchar_t alphabet[] = L"aZ9 .'\"\n\t-!,\u00e9\u4e2d\U0001F600\u00a0Mr";
    // The division counts the terminating zero too, so one is taken off. Where wchar_t has 16
    // bits, the emoji takes two elements, and a pick may yield half of it.
    const size_t letters = sizeof alphabet / sizeof alphabet[0] - 1;
    for (int round = 0; round < 2000; ++round) {
        std::wstring text;
        const size_t length = random() % 64;
        for (size_t i = 0; i < length; ++i) {
            const unsigned pick = random() % 20;
            // One pick in twenty is any value below 0x110000, including ones that are no valid
            // character; the parser has to take them as they come.
            text += pick == 0 ? static_cast<wchar_t>(random() % 0x110000) : alphabet[random() % letters];
        }
        LyricsParser parser;
        parser.parse(text);
        int counted = 0;
        for (const auto& [word, count] : parser.wordCounts) counted += count;
        // The counts of the different words add up to the number of words, so no word is lost or
        // counted twice.
        ASSERT_EQ(counted, parser.words);
        ASSERT_LE(parser.finishedSentenceWords, parser.words);
        // A stanza needs at least one word, so blank lines alone must not add any.
        ASSERT_LE(parser.stanzas, parser.words);
        Lyrics index;
        Song song;
        index.addSong(&song, text);
        // The pointer is used unchecked: addSong gives the song its data even for a text without
        // words, and the list then is empty.
        ASSERT_EQ(lyricsOf(&song)->words.size(), parser.wordCounts.size());
        // The song is destroyed before the index at the end of the round, so it leaves the index
        // first.
        index.removeSong(&song);
    }
}

}  // namespace
