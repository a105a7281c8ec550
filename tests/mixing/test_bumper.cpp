// Bumpers slipped into a mix: which songs are bumpers, how often one comes,
// which one is chosen while the latest ones rest, and that they take no room
// from the songs of the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Song.h"
#include "expr/Expression.h"
#include "expr/ParseExpression.h"
#include "foundation/random.h"
#include "mixing/BumperInserter.h"
#include "mixing/CollectorRules.h"
#include "mixing/Distances.h"
#include "mixing/MixEngine.h"
#include "tests/mixing/MixLibrary.h"

namespace {

using namespace Veltracore;
using mixtest::MixLibrary;

Expression* parse(const char* text) {
    Expression* e = parseExpression(text, 0);
    EXPECT_NE(e, nullptr) << text;
    return e;
}

// Bumpers take no capacity from the mix but do take result slots: a mix
// sized in songs holds no more entries than its size.
//
// Forty analysed songs in an engine; songs 5, 17 and 30 (in library order)
// are ten-second idents, every other song lasts two minutes or more.
class Bumpers : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i : bumperIndexes) lib.list[i]->seconds = 10;
        library.songs = lib.list;
        for (Song* s : lib.list)
            if (s->seconds >= 30) music.push_back(s);
    }
    void TearDown() override { library.songs.clear(); }

    // The results as text: "R" for a song of the mix, the bumper's number
    // (1 to 3 in library order) for an inserted bumper.
    std::string pattern(const SongCollector& c) const {
        std::string text;
        for (int i = 0; i < c.getCount(); ++i) {
            char mark = 'R';
            for (size_t b = 0; b < bumperIndexes.size(); ++b)
                if (c.getSong(i) == lib.list[bumperIndexes[b]]) mark = static_cast<char>('1' + b);
            text += mark;
        }
        return text;
    }

    const std::vector<size_t> bumperIndexes{5, 17, 30};
    MixLibrary lib{40, 10, 2};
    Engine library{nullptr, false, false};
    std::vector<Song*> music;
};

TEST_F(Bumpers, ConditionDecidesWhatIsABumper) {
    BumperSpice none(3, 1, nullptr);
    BumperSpice short_(3, 1, parse("length < 30"));
    for (size_t i = 0; i < lib.list.size(); ++i) {
        const bool isIdent = lib.list[i]->seconds < 30;
        EXPECT_FALSE(none.isBumper(&library, lib.list[i])) << i;
        EXPECT_EQ(short_.isBumper(&library, lib.list[i]), isIdent) << i;
    }
}

TEST_F(Bumpers, OneComesEveryIntervalAndTheLatestOnesRest) {
    struct Case {
        int interval, recentLimit, capacity;
        const char* expected;
    } cases[] = {
        // The last bumper in library order that is not among the latest ones.
        {2, 2, 12, "RR3RR2RR1RR3"}, {2, 0, 8, "RR3RR3RR"},     // nothing rests: always the last one
        {4, 1, 11, "RRRR3RRRR2R"},  {1, 5, 10, "R3R2R1RRRR"},  // once every bumper rests, none is due
        {0, 1, 5, "R3R2R"},                                    // an interval below 1 counts as 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expected);
        BumperSpice spice(k.interval, k.recentLimit, parse("length < 30"));
        SongCollector collector(k.capacity, 0);
        collector.rejectors.push_back(new BumperInserter(&spice, &library));
        for (Song* s : music) {
            FastScore candidate{1.0, s};
            if (!collector.add(&candidate)) break;
        }
        EXPECT_EQ(pattern(collector), k.expected);
        for (int i = 0; i < collector.getCount(); ++i)
            EXPECT_TRUE(collector.getSong(i)->seconds >= 30 || collector.results[i].score == 0.0) << i;
    }
}

TEST_F(Bumpers, WithoutBumpersTheInserterChangesNothing) {
    for (const char* condition : {"0", "length > 100000"}) {
        BumperSpice spice(1, 1, parse(condition));
        BumperInserter inserter(&spice, &library);
        SongCollector collector(5, 0);
        for (Song* s : music) {
            bool keep = true;
            EXPECT_FALSE(inserter.reject(&collector, s, keep));
            EXPECT_TRUE(keep);
            collector.addDirect(s, 1.0);
            if (collector.getCount() == 5) break;
        }
        EXPECT_EQ(pattern(collector), "RRRRR") << condition;
    }
    BumperSpice spice(1, 0, parse("length < 30"));
    BumperInserter noLibrary(&spice, nullptr);
    SongCollector collector(5, 0);
    collector.addDirect(music[0], 1.0);
    bool keep = true;
    EXPECT_FALSE(noLibrary.reject(&collector, music[1], keep));
    EXPECT_EQ(collector.getCount(), 1);
    EXPECT_EQ(noLibrary.getDescription(), L"BumperInserter");
}

TEST_F(Bumpers, MixKeepsItsSizeAndNearestSongsBetweenBumpers) {
    BumperSpice spice(4, 2, parse("length < 30"));
    MixEngine engine(12, 0);
    engine.add(&library);
    engine.candidates = music;
    engine.collector.rejectors.push_back(new BumperInserter(&spice, &library));
    addDuplicateSongFilter(engine.collector);
    std::unique_ptr<SongDistance> distance(createDistance(music[0], 0, false, nullptr));
    engine.createMix(nullptr, distance.get(), engine.collector);
    EXPECT_EQ(pattern(engine.collector), "RRRR3RRRR2RR");

    // The mix's own songs are still the nearest, in order.
    std::vector<std::pair<double, Song*>> scored;
    for (Song* s : music) scored.emplace_back((*distance)(s), s);
    std::sort(scored.begin(), scored.end());
    std::vector<Song*> own;
    for (int i = 0; i < engine.collector.getCount(); ++i)
        if (engine.collector.getSong(i)->seconds >= 30) own.push_back(engine.collector.getSong(i));
    ASSERT_EQ(own.size(), 10u);
    for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(own[i], scored[i].second) << i;
}

}  // namespace
